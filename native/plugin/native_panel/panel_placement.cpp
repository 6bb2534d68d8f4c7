// Creation of the native panel's controls and their placement from the pane layout.
#include "native_panel/panel.h"
#include "native_panel/panel_widgets.h"
#include "platform/qt_ui_font.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <stdexcept>

namespace orvane::panelui {

namespace {

// Design width of a scroll bar. layout() takes it off the content width and updateScroll() sizes
// the bar with it, so both must use the same figure or the bar would cover controls.
constexpr int kScrollbarWidth = 17;
constexpr int kComboHeight = 220;

} // namespace

// Builds the record and its widget from one table entry. The widget starts hidden at 1 by 1 and
// stays so until layout() places it. Header controls become children of the window and never
// scroll; the others start on the body and may be moved to a pane later.
Control& Panel::add(const ControlEntry& entry) {
    auto control = std::make_unique<Control>();
    Control& c = *control;
    c.panel = this;
    c.id = entry.id;
    c.type = entry.type;
    c.key = entry.key;
    c.min = entry.min;
    c.max = entry.max;
    c.axis = entry.axis;
    c.text = QString::fromStdString(entry.label);
    QWidget* parent = headerControl(entry.id) ? window : body;
    QWidget* widget = nullptr;
    if (entry.type == ControlType::Edit) {
        auto* box = new TextBox(self, c, parent);
        box->setText(c.text);
        box->setTextMargins(scaled(dpi, 5), 0, scaled(dpi, 5), 0);
        widget = box;
    } else if (entry.type == ControlType::Combo)
        widget = new SchemeList(self, c, parent);
    else
        widget = new ControlWidget(self, c, parent);
    if (!widget)
        throw std::runtime_error("无法创建调色面板控件");
    widget->setObjectName(QString::number(entry.id));
    widget->setGeometry(0, 0, 1, 1);
    widget->setFont(font(entry.id));
    widget->hide();
    c.widget = widget;
    // Moving the unique_ptr leaves the Control at the same address, so the returned reference
    // stays valid while the vector grows.
    controls.push_back(std::move(control));
    return c;
}

// Throws for an unknown id instead of returning null, which is why callers here, h() included, use
// the result without a check.
Control& Panel::c(int id) {
    for (const auto& control : controls)
        if (control->id == id)
            return *control;
    throw std::runtime_error("界面控件不存在");
}

QWidget* Panel::h(int id) {
    return c(id).widget;
}

QFont Panel::font(int id) const {
    return fonts[std::size_t(fontFor(id))];
}

// Rebuilds the four role fonts for the current DPI and renews what depends on them: the cached
// slider tracks, widget fonts and number-box margins. It moves nothing; positions follow the new
// DPI only at the next layout().
void Panel::makeFonts() {
    for (const FontRole role : {FontRole::Normal, FontRole::Small, FontRole::Section, FontRole::Title}) {
        QFont f = platform_qt::uiFont(scaled(dpi, fontSize(role)));
        f.setWeight(fontWeight(role) == 500 ? QFont::Medium : QFont::Normal);
        f.setStyleStrategy(QFont::PreferAntialias);
        fonts[std::size_t(role)] = f;
    }
    for (const auto& control : controls) {
        control->trackPixels = QImage();
        control->trackFor.clear();
        if (control->widget)
            control->widget->setFont(font(control->id));
        if (control->type == ControlType::Edit && control->widget)
            static_cast<QLineEdit*>(control->widget)->setTextMargins(scaled(dpi, 5), 0, scaled(dpi, 5), 0);
    }
}

// Null means the current layout does not have this pane. The pointer leads into geometry and is
// good only until the next layout() replaces it.
const PaneGeometry* Panel::paneGeometry(Pane pane) const {
    for (const PaneGeometry& g : geometry.panes)
        if (g.pane == pane)
            return &g;
    return nullptr;
}

QWidget* Panel::paneWindow(Pane pane) const {
    return pane == 0 ? body : panes[std::size_t(pane - 1)];
}

// Pane 0 keeps one offset per page, so each page returns to its own scroll position; panes 1 to 3
// are stored from index 0 and have one offset each, whatever the page.
int Panel::paneOffset(Pane pane) const {
    return pane == 0 ? pageScroll[std::size_t(page)] : paneScroll[std::size_t(pane - 1)];
}

// Turns the window size into design lengths, has the layout computed from the model and view
// state, then applies it. Offsets are clamped and parents set before placeControls(), which relies
// on both.
void Panel::layout() {
    if (!body || !window)
        return;
    Timed timed(layoutTimes);
    // Pixels to 96-DPI design units: 1200 pixels at 144 DPI give 800. The floor of 1 keeps a tiny
    // window from producing a zero width.
    const int W = std::max(1, window->width() * 96 / int(dpi));
    const int H = std::max(0, window->height() * 96 / int(dpi));
    const int S = kScrollbarWidth;
    const int contentWidth = std::max(1, page != 0 ? W - S : W);
    int schemeTextHeight = 120;
    if (page == 3) {
        const QFontMetrics metrics(fonts[std::size_t(FontRole::Small)]);
        const int wrap = std::max(1, scaled(dpi, contentWidth - 40));
        const QRect bounds = metrics.boundingRect(QRect(0, 0, wrap, 100000), Qt::TextWordWrap, c(117).text);
        // The measured height goes back to design units before it is compared. Up to 96 the block
        // stays at 120; above that it is the text plus 24, so 150 gives 174 and the two cases meet
        // at 120.
        const int T = bounds.height() * 96 / int(dpi);
        schemeTextHeight = T <= 96 ? 120 : T + 24;
    }
    LayoutRequest request;
    request.width = contentWidth;
    request.height = H;
    request.page = page;
    request.customSelected = model.selected.rfind("custom", 0) == 0;
    request.advancedShown = advancedShown;
    request.previewShown = previewShown;
    request.styleSelected = model.values.at("look_mode") > 0;
    request.schemeTextHeight = schemeTextHeight;
    request.scrollbarWidth = S;
    geometry = panelui::layout(request);
    // The content was laid out without the scroll bar's strip, but the body itself spans the full
    // width, so the bar has room at its right edge.
    geometry.body.width = W;

    const PaneGeometry* pane0 = paneGeometry(0);
    const int content0 = pane0 ? pane0->contentHeight : geometry.contentHeight;
    const int view0 = pane0 ? pane0->height : geometry.body.height;
    int& offset0 = pageScroll[std::size_t(page)];
    // A larger window or shorter content can leave an old offset past the end. Content 900 in a
    // view of 600 allows at most 300; content that fits forces 0.
    offset0 = std::clamp(offset0, 0, std::max(0, content0 - view0));
    for (const PaneGeometry& g : geometry.panes)
        if (g.pane > 0) {
            int& offset = paneScroll[std::size_t(g.pane - 1)];
            offset = std::clamp(offset, 0, std::max(0, g.contentHeight - g.height));
        }

    // Cleared for all first, so a control missing from the new placements ends up hidden by
    // placeControls().
    for (const auto& control : controls)
        control->placed = false;
    for (const Placement& placement : geometry.placements) {
        Control& control = c(placement.id);
        control.placed = true;
        control.pane = placement.pane;
        control.rect = Rect{placement.x, placement.y, placement.width, placement.height};
        if (!placement.fixed) {
            // setParent() hides a widget, so it is called only on a real change, and
            // placeControls() must run afterwards to show it again.
            QWidget* parent = paneWindow(placement.pane);
            if (parent && control.widget->parentWidget() != parent)
                control.widget->setParent(parent);
        }
    }
    const Rect& b = geometry.body;
    body->setGeometry(scaled(dpi, b.x), scaled(dpi, b.y), scaled(dpi, b.width), scaled(dpi, b.height));
    body->show();
    for (int k = 1; k <= 3; ++k) {
        QWidget* pane = panes[std::size_t(k - 1)];
        if (const PaneGeometry* g = paneGeometry(k)) {
            pane->setGeometry(scaled(dpi, g->x), scaled(dpi, g->y), scaled(dpi, g->width), scaled(dpi, g->height));
            pane->show();
        } else
            pane->hide();
    }
    placeControls(std::nullopt);
    for (Pane pane = 0; pane <= 3; ++pane)
        updateScroll(pane);
    window->update();
}

void Panel::updateScroll(Pane pane) {
    QScrollBar* bar = scrollBars[std::size_t(pane)];
    QWidget* owner = paneWindow(pane);
    if (!bar || !owner)
        return;
    const PaneGeometry* g = paneGeometry(pane);
    if ((pane == 0 && page == 0) || (pane > 0 && !g)) {
        bar->hide();
        return;
    }
    const int content = g ? g->contentHeight : geometry.contentHeight;
    const int view = g ? g->height : geometry.body.height;
    // setRange() and setValue() can emit valueChanged(); blocking it keeps a change made by code
    // from being taken for a user's scroll.
    const QSignalBlocker quiet(bar);
    bar->setRange(0, std::max(0, content - view));
    bar->setPageStep(std::max(1, view));
    bar->setSingleStep(48);
    bar->setValue(paneOffset(pane));
    const int width = scaled(dpi, kScrollbarWidth);
    bar->setGeometry(owner->width() - width, 0, width, owner->height());
    bar->show();
    // Controls share this parent and may have been added to it later, which would stack them above
    // the bar.
    bar->raise();
}

void Panel::placeControls(std::optional<Pane> only) {
    for (const auto& control : controls) {
        Control& c = *control;
        const bool header = headerControl(c.id);
        if (only && (header || c.pane != *only))
            continue;
        int x = c.rect.x, y = c.rect.y;
        if (!header) {
            // Rectangles are in body coordinates, while a pane's children are placed relative to
            // the pane. With y 300, a pane at 100 and an offset of 48, the widget goes to 152.
            if (const PaneGeometry* g = c.pane > 0 ? paneGeometry(c.pane) : nullptr) {
                x -= g->x;
                y -= g->y;
            }
            y -= paneOffset(c.pane);
        }
        const int height = c.type == ControlType::Combo ? std::min(c.rect.height, kComboHeight) : c.rect.height;
        c.widget->setGeometry(scaled(dpi, x), scaled(dpi, y), std::max(1, scaled(dpi, c.rect.width)),
                              std::max(1, scaled(dpi, height)));
        c.widget->setVisible(c.placed);
    }
}

// Clamps to the same range as the scroll bar and stops when nothing changes. Otherwise the offset
// is stored first, because placeControls() and updateScroll() both read it back.
void Panel::scrollTo(int offset, Pane pane) {
    const PaneGeometry* g = paneGeometry(pane);
    const int content = g ? g->contentHeight : geometry.contentHeight;
    const int view = g ? g->height : geometry.body.height;
    if (pane == 0 && page == 0 && !g)
        return;
    const int clamped = std::clamp(offset, 0, std::max(0, content - view));
    int& stored = pane == 0 ? pageScroll[std::size_t(page)] : paneScroll[std::size_t(pane - 1)];
    if (stored == clamped)
        return;
    stored = clamped;
    placeControls(pane);
    updateScroll(pane);
    if (QWidget* w = paneWindow(pane))
        w->update();
}

void Panel::wheel(Pane pane, int delta) {
    // Small deltas add up until a full notch of 120. Three deltas of 50 scroll one notch and leave
    // 30. Division truncates towards zero, so -150 likewise gives one notch the other way and
    // leaves -30.
    int& rest = wheelRest[std::size_t(pane)];
    rest += delta;
    const int notches = rest / 120;
    if (notches == 0)
        return;
    rest -= notches * 120;
    scrollTo(paneOffset(pane) - notches * 48, pane);
}

// Scrolls just far enough to show the control with a margin of 12. In a view of 600 at offset 0, a
// control from 620 to 650 scrolls to 62. Header controls, unplaced ones and base ids 500 to 503
// are left alone.
void Panel::ensureVisible(Control& control) {
    const int base = baseId(control.id);
    if (headerControl(control.id) || (base >= 500 && base <= 503) || !control.placed)
        return;
    const PaneGeometry* g = control.pane > 0 ? paneGeometry(control.pane) : paneGeometry(0);
    const int originY = control.pane > 0 && g ? g->y : 0;
    const int top = control.rect.y - originY;
    const int bottom = top + control.rect.height;
    const int view = g ? g->height : geometry.body.height;
    const int offset = paneOffset(control.pane);
    if (top < offset)
        scrollTo(top - 12, control.pane);
    else if (bottom > offset + view)
        scrollTo(bottom - view + 12, control.pane);
}

} // namespace orvane::panelui
