"""The errors torvale raises besides the usual ones."""


class ParameterError(ValueError):
    """Parameters were refused.

    Attributes
    ----------
    messages : list of str
        The window's notices, in the order the window shows them, e.g.
        ``["Ongeldige waarde: abc", "A less then or equal to 0"]``.
    names : list of str
        The parameter each notice is about (``"A"``, ``"a1"``, ... ``"y0"``).
    """

    def __init__(self, messages, names=()):
        self.messages = list(messages)
        self.names = list(names)
        super().__init__(self.messages)

    def __str__(self):
        named = [f"{name}: {message}" if name else message
                 for name, message in zip(self.names + [""] * len(self.messages), self.messages)]
        return "; ".join(named)

    def __reduce__(self):
        # Through pickle (Dask, multiprocessing) with the messages as they were.
        return (type(self), (self.messages, self.names))


class SimulationError(RuntimeError):
    """A simulation failed, with the failure's text, for instance "Floating point overflow"."""
