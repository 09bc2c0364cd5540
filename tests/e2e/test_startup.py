"""How the programs end when their own folders cannot be set up."""

import os
import subprocess

import pytest

IDENTIFIERS = {"launcher": "tarnivel.quorvane", "updater": "username.ostrel.updater"}


@pytest.mark.parametrize("program", ["launcher", "updater"])
def test_a_data_folder_that_cannot_be_made_ends_the_start_with_101(install, user_dirs, tmp_path, program):
    """Local storage must not be lost silently: a data folder blocked by a file ends the start."""
    blocked = tmp_path / "not-a-folder"
    blocked.write_text("")
    env = {**os.environ, **user_dirs.env(), "XDG_DATA_HOME": str(blocked)}
    done = subprocess.run([str(install.root / program)], env=env, capture_output=True, text=True, timeout=30)
    assert done.returncode == 101
    folder = blocked / IDENTIFIERS[program]
    assert done.stderr.splitlines()[-1] == (f"error while running the {program} application: "
                                            f"the folder {folder} cannot be created: Not a directory")
    assert blocked.read_text() == ""
