// The time display's label: a plain label's pixels, repainted only where
// the caption changed.
#include <QFontMetricsF>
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
    if (!ownPainting_) {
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
    // Centred in the contents as QLabel centres it: the text's advance
    // (with its kerning) decides where every glyph stands.
    const QFontMetricsF fm(font());
    const QRect cr = contentsRect();
    const qreal left = cr.x() + (cr.width() - fm.horizontalAdvance(text)) / 2;
    std::vector<QRectF> ink;
    ink.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A glyph starts where the text before it, kerned against it, ends.
        const qreal x = left + fm.horizontalAdvance(text.left(i + 1)) - fm.horizontalAdvance(text.at(i));
        const QRectF glyph = fm.boundingRect(text.at(i));
        ink.emplace_back(x + glyph.left() - kInkMargin, cr.y(), glyph.width() + 2 * kInkMargin, cr.height());
    }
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
