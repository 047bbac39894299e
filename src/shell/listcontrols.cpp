#include "shell/listcontrols.h"

#include "shell/utils.h"

#include <QComboBox>
#include <QListWidget>

namespace {

template <typename TextAt> QStringList entriesOf(int count, TextAt textAt)
{
    QStringList entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i)
        entries.append(textAt(i));
    return entries;
}

} // namespace

void RemoveDuplicates(QListWidget *list, int flag)
{
    const QStringList entries =
        entriesOf(list->count(), [list](int i) { return list->item(i)->text(); });
    const QList<qsizetype> keep = RemoveDuplicatesKeep(entries, flag);
    if (keep.size() == entries.size())
        return;
    // Refilling in one go costs one layout; removing tens of thousands of rows
    // one by one would shift the rest each time.
    QStringList kept;
    kept.reserve(keep.size());
    for (qsizetype i : keep)
        kept.append(entries[i]);
    list->setUpdatesEnabled(false);
    list->clear();
    list->addItems(kept);
    list->setUpdatesEnabled(true);
}

void RemoveDuplicates(QComboBox *combo, int flag)
{
    const QStringList entries =
        entriesOf(combo->count(), [combo](int i) { return combo->itemText(i); });
    const QList<qsizetype> keep = RemoveDuplicatesKeep(entries, flag);
    if (keep.size() == entries.size())
        return;
    // The edit text is the address being visited: removing entries must not
    // change it.
    const QString text = combo->currentText();
    qsizetype k = keep.size() - 1;
    for (int i = int(entries.size()) - 1; i >= 0; --i) {
        if (k >= 0 && keep[k] == i)
            --k;
        else
            combo->removeItem(i);
    }
    combo->setEditText(text);
}
