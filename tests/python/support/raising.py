"""Objects that fail on purpose where the module compares or tests them."""

__all__ = ["Raising", "EqualityRaises", "Untruthful", "EqualityUntruthful"]


class Raising(Exception):
    """The error the suites provoke on purpose."""


class EqualityRaises:
    def __eq__(self, other):
        raise Raising("eq")


class Untruthful:
    def __bool__(self):
        raise Raising("bool")


class EqualityUntruthful:
    def __eq__(self, other):
        return Untruthful()
