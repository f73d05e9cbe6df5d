#pragma once
// The instruments a student or a teacher plays: their keys in order, their English labels and their
// silhouettes (one SVG path text each, several closed sub-paths in a 48-unit square, filled with
// the even-odd rule so that sound holes, keys and drum heads show as holes). Pure.

#include <QString>
#include <QStringList>

namespace tq::journal {

const QStringList& INSTRUMENTS();
// The label of a key of INSTRUMENTS; empty for anything else.
QString instrumentLabel(const QString& key);
// `name` when it is one of INSTRUMENTS, else "classical".
QString instrumentIconName(const QString& name);
// The silhouette's path text; empty for a name without one.
QString instrumentPath(const QString& key);

}  // namespace tq::journal
