#pragma once

class QComboBox;
class QListWidget;

// RemoveDuplicates on a list control: the first of each group of equal
// entries stays, the order is unchanged, and the control is touched only when
// something goes.
void RemoveDuplicates(QListWidget *list, int flag);
void RemoveDuplicates(QComboBox *combo, int flag);
