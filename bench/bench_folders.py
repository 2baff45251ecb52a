"""Folders of its own for a program a benchmark starts."""

import os


def own_folders(work):
    """An environment whose home, config, data, state, cache and runtime
    folders are inside `work`: the program measured never writes the user's
    settings or temperature log."""
    env = dict(os.environ, HOME=work)
    for key, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache"),
                     ("XDG_RUNTIME_DIR", "runtime")):
        env[key] = os.path.join(work, sub)
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    return env

