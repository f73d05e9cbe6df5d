/*
 * Decodes a packed waveform and derives levels, gains and drawing columns from it. decodePeaks
 * unpacks base64 text into three parallel arrays, minimum, maximum and RMS per bin, which the
 * other functions read without changing. takeLevel summarises the bins from a start time on;
 * takeAutoGain turns that summary into a linear gain and takeLevelReport prints it in dBFS.
 * columnsForView reduces a time window to a fixed number of columns. Nothing is kept between
 * calls, so each result depends on the arguments alone.
 */
#include "waves/peaks.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tq::waves {

namespace {

// A field that is absent or not a number reads as 0, which decodePeaks then handles: 0 bins means
// no result, a rate of 0 a duration of 0.
double numberField(const Json& blob, const char* key) {
  const auto it = blob.find(key);
  return it != blob.end() && it->is_number() ? it->get<double>() : 0.0;
}

double dbToLinear(double db) { return std::pow(10.0, db / 20); }

double dbfsText(double level) { return level > 0 ? 20 * std::log10(level) : -INFINITY; }

}  // namespace

double DecodedPeaks::binSec() const {
  const double b = samplesPerBin / sampleRate;
  // A sample rate of 0 makes the quotient infinite or NaN; one second a bin keeps later divisions
  // usable.
  return std::isfinite(b) ? b : 1.0;
}

std::optional<DecodedPeaks> decodePeaks(const Json& blob) {
  if (!blob.is_object()) return std::nullopt;
  const auto data = blob.find("data");
  if (data == blob.end() || !data->is_string()) return std::nullopt;
  return decodePeaks(numberField(blob, "sampleRate"), numberField(blob, "samplesPerBin"), numberField(blob, "length"),
                     numberField(blob, "bins"), data->get_ref<const std::string&>());
}

std::optional<DecodedPeaks> decodePeaks(double sampleRate, double samplesPerBin, double length, double bins,
                                        std::string_view base64) {
  if (base64.empty() || !(bins > 0)) return std::nullopt;
  const QByteArray bytes =
      QByteArray::fromBase64(QByteArray::fromRawData(base64.data(), static_cast<qsizetype>(base64.size())));
  // A bin takes six bytes, three 16-bit values; an incomplete bin at the end is dropped, so 20
  // bytes give 3 bins.
  const auto triples = static_cast<std::size_t>(bytes.size()) / 6;
  DecodedPeaks p;
  p.sampleRate = sampleRate;
  p.samplesPerBin = samplesPerBin;
  // The stated count can lower the number of bins but never raise it above what the data holds, so
  // the loop below stays inside the bytes. The cap at 1e12 keeps a huge or infinite count within
  // range of the integer cast.
  p.bins = std::min(triples, static_cast<std::size_t>(std::min(bins, 1e12)));
  p.durationSec = sampleRate > 0 ? length / sampleRate : 0;
  p.mins.resize(p.bins);
  p.maxs.resize(p.bins);
  p.rms.resize(p.bins);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  const auto value = [raw](std::size_t at) {
    // The low byte comes first: FF 7F is 32767 and becomes 1.0.
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw[at] | (raw[at + 1] << 8)));
    return static_cast<float>(v / 32767.0);
  };
  for (std::size_t t = 0; t < p.bins; ++t) {
    p.mins[t] = value(t * 6);
    p.maxs[t] = value(t * 6 + 2);
    p.rms[t] = value(t * 6 + 4);
  }
  return p;
}

double waveViewGain(const DecodedPeaks& peaks) {
  float top = 0;
  for (std::size_t i = 0; i < peaks.bins; ++i) top = std::max({top, peaks.maxs[i], -peaks.mins[i]});
  return top > 0.0001f ? std::min(WAVE_VIEW_MAX_GAIN, 1.0 / top) : 1.0;
}

TakeLevel takeLevel(const DecodedPeaks& peaks, double fromSec) {
  TakeLevel level;
  if (peaks.bins == 0) return level;
  const double first = std::floor(std::max(0.0, fromSec) / peaks.binSec());
  std::size_t from = std::isfinite(first) ? static_cast<std::size_t>(std::min(first, 1e15)) : 0;
  // The size is tested first because bins - 4 is unsigned and would wrap. With 100 bins a start at
  // 95 is kept and one at 96 falls back to 0.
  if (peaks.bins < 4 || from >= peaks.bins - 4) from = 0;  // too little left: the whole take
  std::vector<float> magnitudes, rms;
  magnitudes.reserve(peaks.bins - from);
  rms.reserve(peaks.bins - from);
  for (std::size_t i = from; i < peaks.bins; ++i) {
    magnitudes.push_back(std::max(peaks.maxs[i], -peaks.mins[i]));
    rms.push_back(peaks.rms[i]);
  }
  const std::size_t n = magnitudes.size();
  level.bins = n;
  level.peak = *std::max_element(magnitudes.begin(), magnitudes.end());
  std::sort(magnitudes.begin(), magnitudes.end());
  std::sort(rms.begin(), rms.end());
  // Ranks in the sorted values keep rare spikes out: of 101 bins this takes index 99, so a single
  // click at index 100 sets peak but not robustPeak. The body is index 90 of the RMS values.
  level.robustPeak = magnitudes[static_cast<std::size_t>(std::lround(0.99 * static_cast<double>(n - 1)))];
  level.body = rms[static_cast<std::size_t>(std::lround(0.90 * static_cast<double>(n - 1)))];
  return level;
}

double takeAutoGain(const DecodedPeaks& peaks, double fromSec) {
  const TakeLevel level = takeLevel(peaks, fromSec);
  if (level.bins == 0) return 1;
  if (!(level.peak > dbToLinear(TAKE_AUTOGAIN_MIN_PEAK_DBFS))) return 1;  // near silence is left alone
  // The floor is above zero, so the divisions below are defined even if the body or robust peak is
  // 0.
  const double floor = dbToLinear(TAKE_LEVEL_FLOOR_DBFS);
  const double body = std::max(level.body, floor);
  const double robust = std::max(level.robustPeak, floor);
  const double ceiling = dbToLinear(TAKE_AUTOGAIN_PEAK_CEIL_DBFS) / robust;
  const double wanted =
      std::max(dbToLinear(TAKE_AUTOGAIN_TARGET_BODY_DBFS) / body, dbToLinear(TAKE_AUTOGAIN_TARGET_DBFS) / robust);
  const double g = std::min({wanted, dbToLinear(TAKE_AUTOGAIN_MAX_BOOST_DB), ceiling});
  // The gain goes below 1 only if the peak ceiling itself does: wanted 0.8 with ceiling 1.5 gives
  // 1, with ceiling 0.9 it gives 0.9.
  return std::max(g, std::min(1.0, ceiling));
}

QString takeLevelReport(const DecodedPeaks& peaks, double fromSec) {
  const TakeLevel level = takeLevel(peaks, fromSec);
  const auto db = [](double v) { return QString::number(dbfsText(v), 'f', 1); };
  return QStringLiteral("from=%1 bins=%2 peak=%3 robust=%4 body=%5 dBFS")
      .arg(QString::number(fromSec, 'f', 2))
      .arg(level.bins)
      .arg(db(level.peak), db(level.robustPeak), db(level.body));
}

std::vector<PeakColumn> columnsForView(const DecodedPeaks& peaks, double fromSec, double toSec, int columns) {
  std::vector<PeakColumn> out;
  columnsForView(peaks, fromSec, toSec, columns, out);
  return out;
}

void columnsForView(const DecodedPeaks& peaks, double fromSec, double toSec, int columns, std::vector<PeakColumn>& out) {
  const auto c = static_cast<std::size_t>(std::max(0, columns));
  // Every column starts out as zeros, so an early return or a skipped column leaves a flat line
  // and no values from an earlier call.
  out.assign(c, PeakColumn{});
  if (c == 0 || peaks.bins == 0) return;
  const double b = peaks.binSec();
  const double bins = static_cast<double>(peaks.bins);
  const double u = std::max(0.0, fromSec / b);
  const double e = std::min(bins, toSec / b);
  if (!std::isfinite(u) || !std::isfinite(e)) return;
  const double span = std::max(1e-6, e - u);
  const float* mins = peaks.mins.data();
  const float* maxs = peaks.maxs.data();
  const float* rms = peaks.rms.data();
  for (std::size_t k = 0; k < c; ++k) {
    const double lo = std::floor(u + span * static_cast<double>(k) / static_cast<double>(c));
    const double hiRaw = std::floor(u + span * static_cast<double>(k + 1) / static_cast<double>(c));
    // A column covers at least one bin, so a close zoom repeats bins instead of leaving gaps: 2
    // bins over 4 columns read bins 0, 0, 1, 1.
    const double hi = std::min(bins, std::max(lo + 1, hiRaw));
    if (!(lo < hi)) continue;  // past the last bin
    // Starting from 0 makes each column touch the centre line, even where all its samples lie on
    // one side.
    float mn = 0, mx = 0, r = 0;
    for (auto i = static_cast<std::size_t>(lo), end = static_cast<std::size_t>(hi); i < end; ++i) {
      mn = std::min(mn, mins[i]);
      mx = std::max(mx, maxs[i]);
      r = std::max(r, rms[i]);
    }
    out[k] = {mn, mx, r};
  }
}

}  // namespace tq::waves
