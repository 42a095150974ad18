# toolchain_setting(NAME): a toolchain file's setting, given once as a cache
# variable and carried to every try_compile through the environment, as some
# (the test of link-time optimisation) see no other setting.
macro(toolchain_setting name)
  if(${name})
    set(ENV{${name}} "${${name}}")
  else()
    set(${name} "$ENV{${name}}")
  endif()
endmacro()
