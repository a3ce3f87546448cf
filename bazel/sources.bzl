"""Source lists of the Linux build."""

def linux_sources(directory):
    """The portable and *.posix.* sources in `directory`: its *.cpp and *.hpp files but the *.windows.* ones."""
    prefix = "" if directory == "." else directory + "/"
    return native.glob(
        [prefix + "*.cpp", prefix + "*.hpp"],
        exclude = [prefix + "*.windows.cpp", prefix + "*.windows.hpp"],
    )
