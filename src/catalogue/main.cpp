// main: lists the installed languages, loads the configured one and, when it
// is missing, settles on a fallback that it stores through the settings
// editor.
#include "catalogue/catalogue.h"
#include "catalogue/globals.h"
#include "catalogue/load_block.h"
#include "catalogue/names.h"
#include "catalogue/sites.h"
#include "fast_path/os_walk.h"
#include "fast_path/pending.h"
#include "fast_path/splitext.h"
#include "fast_path/stdlib.h"
#include "interpreter/attributes.h"
#include "interpreter/calls.h"
#include "interpreter/compat.h"
#include "interpreter/error_state.h"
#include "interpreter/items.h"
#include "interpreter/lookup.h"
#include "interpreter/records.h"
#include "interpreter/traceback.h"

#include <utility>

namespace langs {
namespace {

// Part `index` of path.splitext(file_name), with splitext fetched afresh from
// `path`, as the host may have rebound either.
Ref split_part(PyObject* path, PyObject* file_name, Py_ssize_t index) {
    Ref splitext = module_attribute(path, name(CatalogueName::splitext));
    if (!splitext) return splitext;
    Ref parts = call(splitext.get(), file_name);
    if (!parts) return parts;
    return item_at(parts.get(), index);
}

int append_name(PyObject* language_name) {
    Ref names = lookup_global(CatalogueName::lang_list);
    if (!names) return -1;
    if (PyList_CheckExact(names.get())) {
        return PyList_Append(names.get(), language_name);
    }
    return call_method(names.get(), name(CatalogueName::append), language_name) ? 0 : -1;
}

// `lang = path.splitext(lang)[0]`, with path looked up again as that line
// looks it up.
Ref split_name(PyObject* file_name) {
    Ref path = lookup_global(CatalogueName::path);
    if (!path) return path;
    return split_part(path.get(), file_name, 0);
}

// The file a walk triple names: its directory joined to the file name, so that
// a language in a subfolder opens from where it was found.
Ref walked_path(PyObject* triple, PyObject* file_name) {
    Ref directory = item_at(triple, 0);
    if (!directory) return directory;
    Ref prefix = Ref::steal(PyNumber_Add(directory.get(), name(CatalogueName::slash)));
    if (!prefix) return prefix;
    return Ref::steal(PyNumber_Add(prefix.get(), file_name));
}

// What the scan gathers besides the catalogue: whether it loaded the
// configured language, and where it found each language last, so that the
// fallback opens a chosen language from there too.
struct Scan {
    PyObject* configs;
    bool loaded = false;
    // Whether a tool watches the calls made here, so that the standard
    // library's functions must really be called.
    bool calls_watched = false;
    // Whether a sys.monitoring tool is registered, as last asked, and
    // whether that answer still holds: asked again once code may have run,
    // and for every file where threads run in parallel (docs/architecture.md).
    bool monitored = false;
    bool monitoring_known = false;
    // name -> (walk triple, file name), made at the first language file. Only
    // exact strings are kept: hashing any other name could run code or fail,
    // and the fallback opens such a name by its own rule.
    Ref places;

    bool monitoring_tool() {
        if (!monitoring_known || compat::threads_in_parallel) {
            monitored = stdlib::monitoring_tool();
            monitoring_known = true;
        }
        return monitored;
    }

    int remember(PyObject* language_name, PyObject* triple, PyObject* file_name) {
        if (!PyUnicode_CheckExact(language_name)) return 0;
        if (!places) {
            places = Ref::steal(PyDict_New());
            if (!places) return -1;
        }
        Ref place = Ref::steal(PyTuple_Pack(2, triple, file_name));
        if (!place) return -1;
        return PyDict_SetItem(places.get(), language_name, place.get());
    }

    // The file the fallback opens for `setting`: where the scan found it last,
    // else "language/" + setting + ".vlang". The setting is looked for as
    // `setting in places` and then `places[setting]` would look for it, by
    // its own hash and equality, whatever it is; with no places yet that is
    // a look into an empty dictionary, which still hashes it.
    Ref fallback_path(PyObject* setting) const {
        int found = places                         ? PyDict_Contains(places.get(), setting)
                    : PyObject_Hash(setting) == -1 ? -1
                                                   : 0;
        if (found < 0) return Ref();
        if (found) {
            Ref place = Ref::steal(PyObject_GetItem(places.get(), setting));
            if (!place) return place;
            return walked_path(PyTuple_GET_ITEM(place.get(), 0), PyTuple_GET_ITEM(place.get(), 1));
        }
        Ref prefixed = Ref::steal(PyNumber_Add(name(CatalogueName::language_prefix), setting));
        if (!prefixed) return prefixed;
        return Ref::steal(PyNumber_Add(prefixed.get(), name(CatalogueName::vlang)));
    }
};

// One file name of a walk triple: listed when it is a language file, loaded
// when it is the configured language.
int scan_file(Scan& scan, PyObject* triple, PyObject* file_name) {
    // A lookup that the cache does not answer may run code (a colliding
    // key's __eq__, the built-ins' attribute fetch), which may register a
    // monitoring tool.
    PyObject* cached = cached_global(CatalogueName::path);
    if (!cached) scan.monitoring_known = false;
    Ref path = cached ? Ref::borrow(cached) : lookup_global(CatalogueName::path);
    if (!path) return fail_status(site::extension_test);
    Ref language_name;
    if (!scan.calls_watched && PyUnicode_CheckExact(file_name) && stdlib::is_path(path.get()) &&
        !scan.monitoring_tool()) {
        // posixpath.splitext's answer without the two calls: they can have
        // no other effect, so no binding can change between them either. A
        // name that does not end in ".vlang" cannot have it as extension.
        PyObject* vlang = name(CatalogueName::vlang);
        Py_ssize_t stem = PyUnicode_GET_LENGTH(file_name) - PyUnicode_GET_LENGTH(vlang);
        Py_ssize_t ends_so = PyUnicode_Tailmatch(file_name, vlang, 0, PY_SSIZE_T_MAX, +1);
        if (ends_so < 0) return fail_status(site::extension_test);
        if (ends_so == 0 || extension_start(file_name) != stem) return 0;
        // The name's line looks path up again: answered by the cache, that
        // is the same module and ran no code; otherwise it may have run
        // code, and the name is split as that line splits it.
        language_name = cached_global(CatalogueName::path) == path.get()
                            ? Ref::steal(PyUnicode_Substring(file_name, 0, stem))
                            : split_name(file_name);
    } else {
        scan.monitoring_known = false;
        Ref extension = split_part(path.get(), file_name, -1);
        if (!extension) return fail_status(site::extension_test);
        int is_language = equals(extension.get(), name(CatalogueName::vlang));
        if (is_language < 0) return fail_status(site::extension_test);
        if (!is_language) return 0;
        language_name = split_name(file_name);
    }
    if (!language_name) return fail_status(site::language_name);
    // From here on the host's code may run: its list, its settings, load.
    scan.monitoring_known = false;

    if (append_name(language_name.get()) < 0 ||
        scan.remember(language_name.get(), triple, file_name) < 0) {
        return fail_status(site::append_name);
    }

    Ref setting = Ref::steal(PyObject_GetItem(scan.configs, name(CatalogueName::language_key)));
    if (!setting) return fail_status(site::setting_test);
    int chosen = equals(language_name.get(), setting.get());
    if (chosen < 0) return fail_status(site::setting_test);
    if (!chosen) return 0;

    Ref file_path = walked_path(triple, file_name);
    if (!file_path) return fail_status(site::scan_load);
    Ref manager = open_text(file_path.get());
    if (!manager) return fail_status(site::scan_load);
    if (run_load_block(manager.get(), site::scan_load_body) < 0) {
        return fail_status(site::scan_load);
    }
    scan.loaded = true;
    return 0;
}

// `for lang in files[-1]` for one triple of the walk.
int scan_triple(Scan& scan, PyObject* triple) {
    // The walk ran meanwhile, and other threads with it.
    scan.monitoring_known = false;
    Ref file_names = item_at(triple, -1);
    if (!file_names) return fail_status(site::walk_files);
    // Only a list or tuple of its own is stepped through without code.
    bool quiet = PyList_CheckExact(file_names.get()) || PyTuple_CheckExact(file_names.get());
    Ref each = Ref::steal(PyObject_GetIter(file_names.get()));
    if (!each) return fail_status(site::walk_files);
    file_names.reset();
    for (;;) {
        scan.monitoring_known = scan.monitoring_known && quiet;
        Ref file_name = Ref::steal(PyIter_Next(each.get()));
        if (!file_name) {
            if (PyErr_Occurred()) return fail_status(site::walk_files);
            return 0;
        }
        if (scan_file(scan, triple, file_name.get()) < 0) return -1;
    }
}

// `for files in walk("language")` over the triples that `next_triple` gives:
// null at the end, or with the error set.
template <class Next>
int scan_walk(Scan& scan, Next next_triple) {
    for (;;) {
        Ref triple = next_triple();
        if (!triple) return PyErr_Occurred() ? fail_status(site::walk) : 0;
        if (scan_triple(scan, triple.get()) < 0) return -1;
    }
}

// Walks "language" like `for files in walk("language"): for lang in files[-1]`;
// the standard os.walk is done natively.
int run_scan(Scan& scan) {
    Ref walk = lookup_global(CatalogueName::walk);
    if (!walk) return fail_status(site::walk);
    scan.calls_watched = stdlib::calls_watched();
    stdlib::WalkTools tools;
    if (!scan.calls_watched) tools = stdlib::standard_walk(walk.get());
    if (tools) {
        StandardWalk standard(name(CatalogueName::language_folder), std::move(tools));
        if (standard.on_call() < 0) return fail_status(site::walk);
        return scan_walk(scan, [&] { return standard.next(); });
    }
    Ref walked = call(walk.get(), name(CatalogueName::language_folder));
    if (!walked) return fail_status(site::walk);
    Ref triples = Ref::steal(PyObject_GetIter(walked.get()));
    if (!triples) return fail_status(site::walk);
    walked.reset();
    // PyIter_Next ends quietly on StopIteration and its subclasses.
    return scan_walk(scan, [&] { return Ref::steal(PyIter_Next(triples.get())); });
}

Ref pick_at_random() {
    Ref names = lookup_global(CatalogueName::lang_list);
    if (!names) return names;
    Ref randint = lookup_global(CatalogueName::randint);
    if (!randint) return randint;
    Ref counted = lookup_global(CatalogueName::lang_list);
    if (!counted) return counted;
    Py_ssize_t count = PyObject_Size(counted.get());
    counted.reset();
    if (count < 0) return Ref();
    Ref last = Ref::steal(PyLong_FromSsize_t(count - 1));
    if (!last) return last;
    Ref position = call(randint.get(), records::zero.get(), last.get());
    if (!position) return position;
    return Ref::steal(PyObject_GetItem(names.get(), position.get()));
}

// The fallback's steps; any failure is for the caller to discard.
int choose_fallback(PyObject* editor, const Scan& scan) {
    Ref names = lookup_global(CatalogueName::lang_list);
    if (!names) return -1;
    int has_english = PySequence_Contains(names.get(), name(CatalogueName::english));
    names.reset();
    if (has_english < 0) return -1;
    Ref choice = has_english ? Ref::borrow(name(CatalogueName::english)) : pick_at_random();
    if (!choice ||
        PyObject_SetItem(scan.configs, name(CatalogueName::language_key), choice.get()) < 0) {
        return -1;
    }
    choice.reset();

    if (!call_method(editor, name(CatalogueName::write), scan.configs)) return -1;

    // The setting is read again: it is whatever write() left there.
    Ref setting = Ref::steal(PyObject_GetItem(scan.configs, name(CatalogueName::language_key)));
    if (!setting) return -1;
    Ref file_path = scan.fallback_path(setting.get());
    if (!file_path) return -1;
    Ref manager = open_text(file_path.get());
    if (!manager) return -1;
    return run_load_block(manager.get(), site::fallback_load_body);
}

}  // namespace

PyObject* main_body(PyObject*, PyObject*) {
    Ref editors = lookup_global(CatalogueName::editors);
    if (!editors) return fail(site::settings_editor);
    Ref editor_class =
        Ref::steal(PyObject_GetAttr(editors.get(), name(CatalogueName::ConfigEditor)));
    if (!editor_class) return fail(site::settings_editor);
    editors.reset();
    Ref editor = call(editor_class.get(), name(CatalogueName::configs_json));
    if (!editor) return fail(site::settings_editor);
    editor_class.reset();

    Ref configs = call_method(editor.get(), name(CatalogueName::read));
    if (!configs) return fail(site::read_settings);

    Ref names = Ref::steal(PyList_New(0));
    if (!names || bind_global(CatalogueName::lang_list, names.get()) < 0)
        return fail(site::new_lang_list);
    names.reset();

    Scan scan{configs.get()};
    if (run_scan(scan) < 0) return nullptr;
    if (!scan.loaded) {
        // A signal or another thread's exception that arrived since the
        // walk's last instruction is the walk's, not the fallback's to drop.
        if (run_pending() < 0) return fail(site::walk);
        // Whatever goes wrong here, of any class, is dropped: the host starts
        // without texts rather than not at all.
        HandledState before;
        if (choose_fallback(editor.get(), scan) < 0) {
            PyErr_Clear();
            before.restore();
        }
    }
    Py_RETURN_NONE;
}

}  // namespace langs
