/*
 * Builds a print input from the chart that a view is showing, taking tempo, meter and measures
 * from the view and filling the other fields from the chart or the view. printDocument passes it
 * to irealPrintDocument, and gives nothing without a view, a chart and at least one measure.
 */
#include "scoreprint/chart_view_print.h"

#include "charts/chart_file.h"
#include "chartview/chart_view_store.h"
#include "scoreprint/chart_print.h"

namespace tq::scoreprint {

QObject* ChartViewPrintSource::viewObject() const { return view_.data(); }

void ChartViewPrintSource::setViewObject(QObject* view) {
  // An object of another type casts to null and so clears the current view.
  auto* v = qobject_cast<chartview::ChartViewStore*>(view);
  if (v == view_) return;
  view_ = v;
  Q_EMIT changed();
}

std::optional<ChartPrintInput> ChartViewPrintSource::printInput(const Paper& paper) const {
  if (!view_ || !view_->chart() || view_->measures().empty()) return std::nullopt;
  const charts::ChartFile& chart = *view_->chart();
  ChartPrintInput in;
  // The source's own title wins over the chart's, and a fixed word stands in when both are empty.
  in.title = !title_.trimmed().isEmpty() ? title_ : !chart.title.isEmpty() ? chart.title : QStringLiteral("Chart");
  in.composer = chart.composer;
  in.keyLabel = !view_->keyText().isEmpty() ? view_->keyText() : chart.key;
  in.styleLabel = !chart.style.isEmpty() ? chart.style : view_->bandActive() ? view_->styleLabel() : QString();
  in.bpm = view_->tempo();
  // The meter as the band counts it: beats a bar over the note value of a beat.
  in.timeSig = QStringLiteral("%1/%2").arg(std::max(1, view_->beatsPerBar())).arg(view_->noteValue() > 0 ? view_->noteValue() : 4);
  in.paper = QString::fromLatin1(paper.id);
  in.measures = view_->measures();  // as shown: transposed when the view is
  return in;
}

std::optional<PrintDocument> ChartViewPrintSource::printDocument(const Paper& paper) {
  auto in = printInput(paper);
  if (!in) return std::nullopt;
  return irealPrintDocument(*in);
}

}  // namespace tq::scoreprint
