/*
 * Stores the snapshot and its address, then emits DocumentComplete.
 */
#include "scriptedbrowser.h"

void ScriptedBrowser::complete(const DocumentSnapshot &snapshot)
{
    document = snapshot;
    address = snapshot.url;
    emit DocumentComplete(snapshot, QUrl(snapshot.url));
}
