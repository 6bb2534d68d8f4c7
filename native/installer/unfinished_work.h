#pragma once
// Recovery of an install or uninstall that an earlier run (of the installer or of the maintenance
// program) left unfinished, before the install or the uninstall looks at the standard folder.

#include "installer/host_paths.h"
#include "installer/interrupted_work.h"

#include <cstddef>
#include <filesystem>
#include <functional>

namespace orvane_setup {

// Rolls every unfinished transaction and uninstall group under `root` back to its original
// files. The recovery proves every file and backup copy before it changes anything; what cannot
// be proved stays as it is and a WinError names the reason. `beforeOwnChange` runs before every
// change of an installation file, `restoring` when a file is being put back. Nothing happens when
// the root does not exist. Returns what was found unfinished (and is now rolled back), and whether
// a committed uninstall cut off before it deleted its backups was finished.
InterruptedWork recoverUnfinishedWork(const std::filesystem::path& root, const std::function<void()>& beforeOwnChange,
                                      const std::function<void()>& restoring);

// Deletes the hand-over folders (a private copy of the maintenance program and its approval
// record) that maintenance runs under the standard plug-in folder left when they ended, and the
// folder itself when that empties it. Nothing that a running program uses, and nothing at all
// when the process list cannot be read. The window runs this when it opens. Never raises; the
// number of folders deleted.
size_t clearEndedMaintenanceCopies();

// Finishes the deletes that a run cut off under the standard plug-in folder (folders already
// renamed "orvane-color-backup-discarded-…"), then deletes the installation's folders left empty
// and the plug-in folder when that empties it. When no installation is left there (no receipt),
// the cut-off delete was an uninstall's, killed while it deleted its backups after its commit:
// the traces it leaves outside the folder (the installer's record, the panel's cache, the folders
// the installer made) go too. The window runs this when it opens, so that such an uninstall is
// finished without a new install or uninstall. Never raises; whether a cut-off delete was found.
bool finishCutOffDeletes(const Environment& env);

} // namespace orvane_setup
