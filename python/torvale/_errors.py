"""The errors torvale raises besides the usual ones."""


class ParameterError(ValueError):
    """The parameters were refused: ``messages`` lists the window's notices in their order."""

    def __init__(self, messages):
        self.messages = list(messages)
        super().__init__("; ".join(self.messages))


class SimulationError(RuntimeError):
    """A simulation failed, with the failure's text, for instance "Floating point overflow"."""
