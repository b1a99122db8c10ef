/*
 * Shows the player's live voices as a table with level meters above a scrolling timeline. While
 * the window is shown, a timer calls refresh(), which takes one snapshot from the voice watch,
 * fills the labels and rows from it and passes its time to the timeline. The timeline paints
 * later, in its own paint event, and reads the watch's recent trace directly, not the snapshot.
 * The watching_ flag pairs each watch() with one unwatch(), whether the window is hidden or
 * destroyed while still shown.
 */
#include "ui/VoicesWindow.h"

#include "render/TimelineModel.h"
#include "render/TimelineShape.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace c3 {

namespace {

enum Column { ColStem, ColKind, ColNow, ColVolume, ColLevel, ColAge, ColRestarts, ColCount };
// The peak travels in its own item role, so the delegate gets a number while the cell's text stays
// empty.
constexpr int kMeterRole = Qt::UserRole + 1;

// The level meter: a bar of the peak on a logarithmic scale from -48 dB, green to red.
class MeterDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const double peak = index.data(kMeterRole).toDouble();
        // Zero has no logarithm, so silence is given -100 dB, which lies below the scale and
        // yields an empty bar.
        const double db = peak > 0 ? 20.0 * std::log10(peak) : -100.0;
        // A peak of 0.5 is about -6 dB, so (-6 + 48) / 48 fills some 87% of the cell, in the
        // middle colour; peaks above 1.0 stay at a full bar.
        const double fill = std::clamp((db + 48.0) / 48.0, 0.0, 1.0);
        const QRect r = option.rect.adjusted(3, 4, -3, -4);
        p->fillRect(r, QColor(0xe4, 0xe4, 0xe0));
        QRect bar = r;
        bar.setWidth(static_cast<int>(std::lround(r.width() * fill)));
        p->fillRect(bar, db > -3.0    ? QColor(0xd3, 0x54, 0x54)
                         : db > -12.0 ? QColor(0xe0, 0xb0, 0x2e)
                                      : QColor(0x3f, 0x9e, 0x5a));
    }
};

QColor svgColour(const char* hex) {
    return QColor(QString::fromLatin1(hex));
}

} // namespace

// The last two minutes of the trace, with the renderer's rows, colours and envelopes.
class VoicesTimeline final : public QWidget {
  public:
    VoicesTimeline(Player& player, QWidget* parent) : QWidget(parent), player_(player) {
        setObjectName(QStringLiteral("timeline"));
        setMinimumHeight(180);
    }

    // The picture moves by a pixel or two a second, so it is repainted once a second, not at
    // every refresh of the list: painting is most of what the open view costs.
    void setNow(double now) {
        now_ = now;
        // The first test catches a clock that has gone back; without it the old picture would stay
        // until the time passed paintedNow_ again. The very low starting value of paintedNow_
        // makes the first call repaint.
        if (now < paintedNow_ || now - paintedNow_ >= 1.0) {
            paintedNow_ = now;
            update();
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        constexpr int kRow = 14, kLabel = 170, kLane = 13, kMaxLanes = 3, kAxis = 16;
        const double window = VoicesWatch::kTimelineSeconds;
        const double from = now_ - window;
        QPainter p(this);
        p.fillRect(rect(), QColor(0xfb, 0xfb, 0xf8));
        const VoicesWatch& watch = player_.voices();
        // The last two minutes are few events, all in memory: built without a budget, every one
        // is drawn one by one and nothing is merged.
        const TimelineData picture =
            buildTimeline(watch.recent(), watch.stemOrder(), now_, TimelineBudget::unbounded());

        // Only the rows with something in the window.
        std::vector<const TimelineRow*> rows;
        for (const TimelineRow& row : picture.rows) {
            // A row counts as shown if it has a missing mark inside the window or a bar that
            // reaches into it. A negative end means the bar has no end yet, so it always
            // qualifies.
            bool shown = std::any_of(row.missing.begin(), row.missing.end(),
                                     [&](double t) { return t >= from; });
            for (std::size_t b : row.bars) {
                const TimelineBar& bar = picture.bars[b];
                shown = shown || bar.end < 0 || bar.end >= from;
            }
            if (shown) rows.push_back(&row);
        }
        const int plotWidth = std::max(1, width() - kLabel - 24);
        // Maps a time to a pixel, with now_ at the right edge. With a 120 s window and a 600 pixel
        // plot, 30 s ago lands at 170 + 90 / 120 * 600 = 620. Times before the window fall left of
        // kLabel, over the stem names.
        auto x = [&](double t) { return kLabel + (t - from) / window * plotWidth; };

        // Marker labels in lanes along the top, so that labels close in time (a selection and
        // its first phase) do not print over each other; one that finds no free lane is left
        // out, its line stays.
        const QFontMetrics metrics(font());
        timeline::LabelLanes lanes(kMaxLanes);
        // Stays -1 for markers outside the window, and a negative lane later suppresses the label.
        // Lanes are assigned before any row is drawn because their count decides where the rows
        // start.
        std::vector<int> markerLane(picture.markers.size(), -1);
        for (std::size_t i = 0; i < picture.markers.size(); ++i) {
            const TimelineMarker& m = picture.markers[i];
            if (m.t < from) continue;
            markerLane[i] = lanes.place(
                x(m.t) + 3, metrics.horizontalAdvance(QString::fromStdString(m.label)) + 6);
        }
        // One lane is reserved even without labels, so the rows start at 18 pixels with no or one
        // lane and at 44 with three.
        const int top = 5 + kLane * std::max<int>(1, static_cast<int>(lanes.count()));
        const int plotBottom = height() - kAxis;
        // Rows that do not fit above the axis are left out, not squeezed: at a height of 180 with
        // one lane, (164 - 18) / 14 gives 10 rows.
        const int rowsFit = std::max(1, (plotBottom - top) / kRow);

        p.setFont(font());
        std::string lastFamily;
        bool shade = false;
        for (std::size_t i = 0; i < rows.size() && static_cast<int>(i) < rowsFit; ++i) {
            const TimelineRow& row = *rows[i];
            const int y = top + static_cast<int>(i) * kRow;
            // The background flips only where the family changes, so neighbouring rows of one
            // family share a band.
            if (row.family != lastFamily) {
                shade = !shade;
                lastFamily = row.family;
            }
            if (shade) p.fillRect(0, y, width(), kRow, QColor(0xee, 0xf0, 0xf4));
            p.setPen(Qt::black);
            p.drawText(QRect(0, y, kLabel - 6, kRow), Qt::AlignRight | Qt::AlignVCenter,
                       QString::fromStdString(row.stem));
            // A bar that began before the window has points left of the plot; the clip keeps them
            // off the stem name.
            p.setClipRect(kLabel, 0, plotWidth, height());
            for (std::size_t b : row.bars) {
                const TimelineBar& bar = picture.bars[b];
                if (bar.end >= 0 && bar.end < from) continue;
                const double base = y + kRow - 2, full = kRow - 4;
                QPainterPath path;
                // The envelope needs at least one point here. The outline goes up from the
                // baseline, along the levels and back down; a level of 50 rises 5 of the 10 pixels
                // available.
                path.moveTo(x(bar.envelope.front().first), base);
                for (const auto& [t, level] : bar.envelope)
                    path.lineTo(x(t), base - full * std::clamp(level, 0.0, 100.0) / 100.0);
                path.lineTo(x(bar.envelope.back().first), base);
                path.closeSubpath();
                QColor c = svgColour(row.colour);
                // The pen takes the colour before its alpha is lowered, so the outline stays
                // opaque around the translucent fill.
                p.setPen(QPen(c, 0.6));
                c.setAlphaF(0.8f);
                p.setBrush(c);
                p.drawPath(path);
                p.setPen(QPen(QColor(0x11, 0x11, 0x11), 1));
                for (double w : bar.wraps)
                    p.drawLine(QPointF(x(w), y + 1), QPointF(x(w), base + 1));
            }
            p.setPen(QPen(QColor(0xdd, 0, 0), 2));
            for (double t : row.missing) {
                const QPointF c(x(t), y + kRow / 2.0);
                p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
                p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
            }
            // The next row's shading and name reach outside the plot, so the clip must be lifted
            // before they are drawn.
            p.setClipping(false);
        }

        // Markers over the rows, with their labels along the top.
        p.setBrush(Qt::NoBrush);
        for (std::size_t i = 0; i < picture.markers.size(); ++i) {
            const TimelineMarker& m = picture.markers[i];
            if (m.t < from) continue;
            QPen pen(svgColour(m.colour), 1);
            // Only the first character is looked at: an empty string leaves the line solid. The
            // pointer itself must not be null.
            if (*m.dash) pen.setStyle(Qt::DashLine);
            p.setPen(pen);
            p.drawLine(QPointF(x(m.t), 4), QPointF(x(m.t), plotBottom));
            if (markerLane[i] >= 0)
                p.drawText(QPointF(x(m.t) + 3, 12 + kLane * markerLane[i]),
                           QString::fromStdString(m.label));
        }

        // Time axis: seconds before now.
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawLine(kLabel, plotBottom, kLabel + plotWidth, plotBottom);
        // Steps back from now_ every 30 s, so the labels stay in place while the picture moves
        // beneath them.
        for (int ago = 0; ago <= static_cast<int>(window); ago += 30) {
            const double t = now_ - ago;
            p.drawLine(QPointF(x(t), plotBottom), QPointF(x(t), plotBottom + 3));
            const QString text =
                ago == 0 ? QStringLiteral("now")
                         : QStringLiteral("-%1").arg(QString::fromStdString(clockText(ago)));
            p.drawText(QRectF(x(t) - 30, plotBottom + 2, 60, kAxis - 2), Qt::AlignHCenter, text);
        }
    }

  private:
    Player& player_;
    double now_ = 0;
    double paintedNow_ = -1e9; // now_ at the last repaint asked for
};

// Qt::Window keeps this a top-level window even when it has a parent. The timer is only prepared
// here; showEvent() starts it.
VoicesWindow::VoicesWindow(Player& player, QWidget* parent)
    : QWidget(parent, Qt::Window), player_(player) {
    setObjectName(QStringLiteral("frmVoices"));
    setWindowTitle(QStringLiteral("Voices - Corvane III - music player"));
    auto* layout = new QVBoxLayout(this);
    track_ = new QLabel(this);
    track_->setObjectName(QStringLiteral("lblTrack"));
    phase_ = new QLabel(this);
    phase_->setObjectName(QStringLiteral("lblPhase"));
    QFont bold = track_->font();
    bold.setBold(true);
    track_->setFont(bold);

    voices_ = new QTableWidget(0, ColCount, this);
    voices_->setObjectName(QStringLiteral("tblVoices"));
    voices_->setHorizontalHeaderLabels({QStringLiteral("Stem"), QStringLiteral("Kind"),
                                        QStringLiteral("Now"), QStringLiteral("Volume"),
                                        QStringLiteral("Level"), QStringLiteral("Age"),
                                        QStringLiteral("Restarts")});
    voices_->verticalHeader()->hide();
    voices_->verticalHeader()->setDefaultSectionSize(20);
    voices_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    voices_->setSelectionMode(QAbstractItemView::NoSelection);
    voices_->setFocusPolicy(Qt::NoFocus);
    // The table does not take ownership of a delegate, so it is made the delegate's parent to have
    // it deleted along with the table.
    voices_->setItemDelegateForColumn(ColLevel, new MeterDelegate(voices_));
    voices_->horizontalHeader()->setSectionResizeMode(ColStem, QHeaderView::Stretch);
    voices_->setColumnWidth(ColKind, 70);
    voices_->setColumnWidth(ColNow, 80);
    voices_->setColumnWidth(ColVolume, 90);
    voices_->setColumnWidth(ColLevel, 110);
    voices_->setColumnWidth(ColAge, 55);
    voices_->setColumnWidth(ColRestarts, 60);

    timeline_ = new VoicesTimeline(player_, this);
    layout->addWidget(track_);
    layout->addWidget(phase_);
    layout->addWidget(voices_, 1);
    layout->addWidget(timeline_, 1);
    resize(820, 560);

    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
}

VoicesWindow::~VoicesWindow() {
    // A window destroyed while shown no longer gets its own hideEvent() from the base destructor,
    // so the watch is ended here. The player must therefore outlive the window.
    if (watching_) player_.voices().unwatch();
}

void VoicesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt also sends show events when the window system restores a minimised window; the flag keeps
    // watch() from being called twice.
    if (!watching_) {
        watching_ = true;
        player_.voices().watch();
    }
    // Fills the view at once instead of after the first timer interval; the watch is already on by
    // then.
    refresh();
    timer_->start();
    if (onShownChanged) onShownChanged(true);
}

void VoicesWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
    if (watching_) {
        watching_ = false;
        player_.voices().unwatch();
    }
    if (onShownChanged) onShownChanged(false);
}

void VoicesWindow::refresh() {
    const VoicesSnapshot s = player_.voices().snapshot();
    QString track = s.playing ? QString::fromStdString(s.track) : QStringLiteral("Nothing plays");
    if (s.paused) track += QStringLiteral(" (paused)");
    track_->setText(track);
    // A pending selection takes the place of the phase text for as long as it is there.
    phase_->setText(QString::fromStdString(s.pending.empty() ? s.phaseText : s.pending));

    voices_->setRowCount(static_cast<int>(s.voices.size()));
    // New rows start without items, so each cell's item is created on first use and kept
    // afterwards. Text is set only when it differs, which avoids needless cell updates, and the
    // item is returned so that the caller can attach more data.
    auto set = [&](int row, int col, const QString& text) {
        QTableWidgetItem* item = voices_->item(row, col);
        if (!item) {
            item = new QTableWidgetItem;
            voices_->setItem(row, col, item);
        }
        if (item->text() != text) item->setText(text);
        return item;
    };
    // Rows belong to positions, not to voices: when a voice ends, the later ones move up into
    // existing items. Every column is therefore written each time, including the empty restart
    // count of a one-shot. A level of 0.5 with volume 80 reads "50 of 80".
    for (int i = 0; i < static_cast<int>(s.voices.size()); ++i) {
        const VoiceRow& v = s.voices[static_cast<std::size_t>(i)];
        set(i, ColStem, QString::fromStdString(v.stem));
        set(i, ColKind, v.loop ? QStringLiteral("loop") : QStringLiteral("one-shot"));
        set(i, ColNow, QString::fromLatin1(activityText(v.activity)));
        set(i, ColVolume,
            QStringLiteral("%1 of %2").arg(std::lround(v.level * 100.0f)).arg(v.volume));
        set(i, ColLevel, QString())->setData(kMeterRole, static_cast<double>(v.peak));
        set(i, ColAge, QString::fromStdString(clockText(static_cast<int>(v.age))));
        set(i, ColRestarts, v.loop ? QString::number(v.restarts) : QString());
    }
    timeline_->setNow(s.now);
}

} // namespace c3
