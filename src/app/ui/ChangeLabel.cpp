// The time display's label: a plain label's pixels, repainted only where
// the caption changed.
#include <QFontMetricsF>
#include <cmath>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "app/ui/Controls.h"

namespace vt::ui {

namespace {
// Antialiasing and hinting may ink a pixel beyond a glyph's outline.
constexpr qreal kInkMargin = 2;
} // namespace

ChangeLabel::ChangeLabel(QWidget* parent) : QLabel(parent) {}

void ChangeLabel::setText(const QString& text) {
    caption_ = text;
    ownPainting_ = false;
    ink_.clear();
    QLabel::setText(text);
}

void ChangeLabel::setCaption(const QString& text) {
    if (text == caption_) return;
    const QString before = caption_;
    caption_ = text;
    if (text.contains(u'&') || text.contains(u'\n') || text.contains(u'<') || indent() > 0 || margin() != 0 ||
        frameWidth() != 0 || !(alignment() & Qt::AlignHCenter)) {
        // What QLabel lays out otherwise (mnemonics, lines, rich text, an
        // indent or frame) it paints itself.
        setText(text);
        emit Change();
        return;
    }
    // QLabel's own text is left as it was: it is no longer painted, and
    // setting it would lay the label out and repaint it whole each time.
    std::vector<QRectF> ink = inkOf(text);
    QRegion changed;
    if (!ownPainting_ || ink.empty() || ink_.empty()) {
        changed = rect();
    } else {
        // A character whose glyph or place changed: its old and new ink.
        const std::size_t n = std::max(ink.size(), ink_.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto at = static_cast<qsizetype>(i);
            const bool same = i < ink.size() && i < ink_.size() && ink[i] == ink_[i] && text[at] == before[at];
            if (same) continue;
            if (i < ink.size()) changed += ink[i].toAlignedRect();
            if (i < ink_.size()) changed += ink_[i].toAlignedRect();
        }
    }
    ownPainting_ = true;
    ink_ = std::move(ink);
    update(changed.intersected(rect()));
    emit Change();
}

std::vector<QRectF> ChangeLabel::inkOf(const QString& text) const {
    // Centred in the contents as QLabel centres it. A character's advance
    // and ink are the font's, without shaping; a text that shaping makes
    // narrower or wider (kerning, as Times and its twins do with "11") has
    // no places of its own: none, and the whole label is repainted.
    const QFontMetricsF fm(font());
    const qreal width = fm.horizontalAdvance(text);
    std::vector<QRectF> ink;
    ink.reserve(static_cast<std::size_t>(text.size()));
    const QRect cr = contentsRect();
    qreal x = cr.x() + (cr.width() - width) / 2;
    for (const QChar c : text) {
        const QRectF glyph = fm.boundingRect(c);
        ink.emplace_back(x + glyph.left() - kInkMargin, cr.y(), glyph.width() + 2 * kInkMargin, cr.height());
        x += fm.horizontalAdvance(c);
    }
    if (std::abs(x - (cr.x() + (cr.width() + width) / 2)) > 1e-6) ink.clear();
    return ink;
}

void ChangeLabel::paintEvent(QPaintEvent* e) {
    if (!ownPainting_) {
        QLabel::paintEvent(e);
        return;
    }
    // QLabel's painting of plain text, with the caption.
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption opt;
    opt.initFrom(this);
    const int flags = QStyle::visualAlignment(Qt::LeftToRight, alignment()) | Qt::TextForceLeftToRight;
    style()->drawItemText(&painter, contentsRect(), flags, opt.palette, isEnabled(), caption_, foregroundRole());
}

} // namespace vt::ui
