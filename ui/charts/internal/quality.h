#pragma once
// The quality run of a chord symbol: "sus", "alt", "add", "-", "+", "^", digits, "h", "o", "b", "#".

#include <QStringView>

namespace tq::charts::internal {

// Length of the quality run at the start of `s`.
inline qsizetype qualityRun(QStringView s) {
  qsizetype i = 0;
  while (i < s.size()) {
    QStringView rest = s.mid(i);
    if (rest.startsWith(u"sus") || rest.startsWith(u"alt") || rest.startsWith(u"add")) {
      i += 3;
    } else if (QStringView(u"-+^hob#").contains(s[i]) || (s[i] >= u'0' && s[i] <= u'9')) {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

}  // namespace tq::charts::internal
