/*
 * Runs the compress command by gathering picture files from the given paths into one local
 * PictureList. It then drives a CollectionRun in local batch mode with compression on, through a
 * HeadlessObserver that shows progress on the terminal. A missing path or a picture the folder
 * scan left out counts as a failure but does not stop the other paths. The exit code comes from
 * the total of these failures and the run's own.
 */
#include "cli/clitexts.h"
#include "cli/commands.h"
#include "cli/headless.h"
#include "core/collect/collectionrun.h"
#include "core/collect/picturelist.h"
#include "core/imaging/codec.h"
#include "core/platform/toolfolder.h"

#include <QFileInfo>

int RunCompress(const CompressOptions &options)
{
    Progress progress;
    const ToolFolder toolFolder = ThisProgramsToolFolder();
    PictureList list;
    list.setMode(PictureList::Mode::Local);
    int failed = 0;
    for (const QString &path : options.paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            // The folder tree as the window's batch compression scans it.
            PictureList tree;
            tree.setMode(PictureList::Mode::Local);
            QString folder = info.absoluteFilePath();
            // The count returned is of pictures the scan left out of the list; each one is
            // reported and counted as failed.
            const int leftOut = tree.fillFromFolder(folder);
            if (leftOut > 0)
                progress.error(CliTexts::unnamedPictures(folder, leftOut));
            failed += leftOut;
            for (const QString &file : tree.entries())
                list.addFile(file);
        } else if (info.isFile()) {
            list.addFile(info.absoluteFilePath());
        } else {
            progress.error(CliTexts::missingPath(path));
            ++failed;
        }
    }
    // With nothing gathered the run is not started. The "no pictures" message appears only when no
    // earlier error already explains it, and the exit code is SomeFailed either way.
    if (list.count() == 0) {
        if (failed == 0)
            progress.error(CliTexts::noPictures());
        return ExitCode::SomeFailed;
    }

    CollectionOptions run;
    // A local run writes beside each file; the storage folder is only asked
    // to be set.
    run.storageFolder = toolFolder.AppPath();
    run.batchAll = true;
    run.compress = true;
    run.backup = options.backup;
    HeadlessObserver observer(run, progress);
    PictureCodec codec;
    CollectionRun collection(list, nullptr, codec, nullptr, toolFolder, observer);
    collection.setLogHold(CollectLog::Hold::Never);
    // Zero pages leaves the page label empty, so the progress line shows only the caption and the
    // byte counts.
    progress.startPage(0, 0, &collection);
    collection.run();
    progress.clear();
    CollectLog::waitForAppends();
    failed += collection.tally().failed;
    if (collection.tally().failed > 0)
        progress.error(CliTexts::picturesFailed(options.paths.join(u' '), collection.tally().failed,
                                                toolFolder.logFile()));
    // Exits with 1 when any path, left-out picture or compressed picture failed.
    return failed > 0 ? ExitCode::SomeFailed : ExitCode::Done;
}
