/*
 * Turns typed C++ methods into named calls on objects in the page, and wraps the answers as plain
 * values or new handles. The typed methods go through call or callObject, which meet in invokeOn:
 * it refuses a null handle, converts the arguments to JSON and asks the bridge to invoke the
 * method on the object's id. An object in the answer becomes a handle on the same bridge. Copies
 * of a handle share one Hold, so the page's object is let go when the last copy dies.
 */
#include "dom.h"

#include "bridge.h"
#include "errors/errors.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QScopeGuard>
#include <algorithm>

namespace folio::engine {

namespace {
const QString kNotSupported = QStringLiteral("Interface はサポートされていません");

// Gives the class name used in error messages. A kind outside the table, such as the empty kind of
// a default handle, reads "DomObject".
QString kindLabel(const QString &kind)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("document"), QStringLiteral("HtmlDocument")},
        {QStringLiteral("element"), QStringLiteral("HtmlElement")},
        {QStringLiteral("txtrange"), QStringLiteral("TxtRange")},
        {QStringLiteral("controlrange"), QStringLiteral("ControlRange")},
        {QStringLiteral("selection"), QStringLiteral("SelectionObject")},
        {QStringLiteral("style"), QStringLiteral("Style")},
        {QStringLiteral("collection"), QStringLiteral("ElementCollection")},
        {QStringLiteral("window"), QStringLiteral("Window")},
    };
    return labels.value(kind, QStringLiteral("DomObject"));
}

QJsonValue toJson(const QVariant &v)
{
    // An invalid variant travels as JSON null, which is how a caller passes "no value" in a fixed
    // argument position.
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // Integers of each listed width go out as a double, which is exact only up to 2^53 in
        // magnitude.
        return v.toDouble();
    case QMetaType::QVariantMap: // an object argument: {"$o": id}
        return QJsonObject::fromVariantMap(v.toMap());
    default:
        // Types not listed above go out in their string form, so a new argument type needs its own
        // case if the page must see something other than text.
        return v.toString();
    }
}

// Turns a handle into a typed one after checking its kind. A null handle passes through as a null
// T without an error; only an existing object of another kind throws.
template <class T>
T cast(const DomObject &o, const QString &kind)
{
    if (o.isNull())
        return T();
    if (o.kind() != kind)
        throw EngineError(kNotSupported);
    // Built from the id, so the new handle takes a Hold of its own instead of sharing the one of
    // the source handle.
    return T(o.bridgeHandle(), o.id(), o.kind());
}

// Maps a null handle to an empty optional. Unlike cast it doesn't compare the kind, so T has to
// match what the called page method returns.
template <class T>
std::optional<T> optional(const DomObject &o)
{
    if (o.isNull())
        return std::nullopt;
    return T(o.bridgeHandle(), o.id(), o.kind());
}
} // namespace

namespace {
// Pairs one hold on the bridge with one letGo. Copying is deleted because a copy would let the
// same id go twice.
struct Hold {
    Hold(const std::shared_ptr<Bridge> &b, qint64 i) : bridge(b), id(i) { b->hold(i); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    // Weak, so that a Hold by itself doesn't keep the bridge alive; if the bridge is already gone
    // there is nothing left to release. In a dying DomObject m_hold goes before m_bridge, because
    // it is declared later, so the lock still succeeds there.
    std::weak_ptr<Bridge> bridge;
    qint64 id;
    ~Hold()
    {
        if (auto b = bridge.lock())
            b->letGo(id);
    }
};
} // namespace

DomObject::DomObject(std::shared_ptr<Bridge> bridge, qint64 id, QString kind)
    : m_bridge(std::move(bridge)), m_id(id), m_kind(std::move(kind))
{
    // A handle without a bridge can't be called, so its id is cleared and isNull() covers both
    // cases. Id 0 takes no hold.
    if (!m_bridge) {
        m_id = 0;
    } else if (m_id != 0) {
        m_hold = std::make_shared<Hold>(m_bridge, m_id);
    }
}

HtmlElement DomObject::asElement() const { return cast<HtmlElement>(*this, QStringLiteral("element")); }
TxtRange DomObject::asTxtRange() const { return cast<TxtRange>(*this, QStringLiteral("txtrange")); }
ControlRange DomObject::asControlRange() const { return cast<ControlRange>(*this, QStringLiteral("controlrange")); }

static Bridge::Reply invokeOn(const DomObject &o, const std::shared_ptr<Bridge> &bridge, const char *name,
                              const QVariantList &args)
{
    // Names the call for error messages, both the one below and those of the bridge: kind
    // "element" with name "tagName" gives "HtmlElement.tagName".
    const QString what = kindLabel(o.kind()) + QLatin1Char('.') + QLatin1String(name);
    if (o.isNull() || !bridge)
        throw EngineError(what + QStringLiteral(": オブジェクトがありません"));
    QJsonArray json;
    for (const QVariant &a : args)
        json.append(toJson(a));
    return bridge->invoke(o.id(), QLatin1String(name), json, what);
}

// Returns only the plain value of the reply. Methods that answer with an object must go through
// callObject, which reads the id and kind instead.
QVariant DomObject::call(const char *name, const QVariantList &args) const
{
    return invokeOn(*this, m_bridge, name, args).value;
}

DomObject DomObject::callObject(const char *name, const QVariantList &args) const
{
    const Bridge::Reply r = invokeOn(*this, m_bridge, name, args);
    // Id 0 means the page answered with no object; the null handle returned here is what optional
    // turns into an empty result.
    if (r.id == 0)
        return DomObject();
    return DomObject(m_bridge, r.id, r.kind);
}

// ---- Style ----------------------------------------------------------------------------------

QString Style::cssText() const { return call("cssText").toString(); }
void Style::setBackgroundColor(const QString &value) { call("setBackgroundColor", {value}); }
void Style::setBackgroundImage(const QString &value) { call("setBackgroundImage", {value}); }
void Style::setAttribute(const QString &name, const QVariant &value, int flags)
{
    // Only name and value are sent to the page, so flags has no effect on the result.
    Q_UNUSED(flags);
    call("setAttribute", {name, value});
}

// ---- HtmlElement ----------------------------------------------------------------------------

QString HtmlElement::tagName() const { return call("tagName").toString(); }
std::optional<HtmlElement> HtmlElement::parentElement() const
{
    return optional<HtmlElement>(callObject("parentElement"));
}
Style HtmlElement::style() const
{
    // If the page gives no style object, the result is a null Style, and the first call on it
    // throws in invokeOn.
    const DomObject o = callObject("style");
    return Style(o.bridgeHandle(), o.id(), o.kind());
}
// The first call answers either with the whole markup as a string or with its length as a number,
// in which case the parts are fetched by offset. With 524288 units to a part, a length of 1200000
// takes full parts at offsets 0 and 524288 and a last one of 151424 at 1048576.
QString HtmlElement::outerHTML() const
{
    // Serialising a large page legitimately takes long (tens of seconds for 50 MB on a busy
    // machine): that one call waits as long as the renderer lives. The markup then crosses in parts
    // small enough that the window is painted between them whatever the page's size.
    constexpr qsizetype kPart = qsizetype(1) << 19;
    constexpr int kSerialiseTimeoutMs = 10 * 60 * 1000;
    QVariant first;
    if (const std::shared_ptr<Bridge> &bridge = bridgeHandle()) {
        const int usual = bridge->timeout();
        // Taking the larger value keeps a longer timeout that is already set.
        bridge->setTimeout(std::max(usual, kSerialiseTimeoutMs));
        // The guard puts the usual timeout back even when the call throws; otherwise later calls
        // would inherit the long wait.
        const auto restore = qScopeGuard([&] { bridge->setTimeout(usual); });
        first = call("outerHTML", {kPart});
    } else {
        // Without a bridge this call throws in invokeOn, so the caller gets the same "no object"
        // error as from other methods.
        first = call("outerHTML", {kPart});
    }
    if (first.typeId() == QMetaType::QString)
        return first.toString();
    const qsizetype length = first.toLongLong();
    QString markup;
    markup.reserve(length);
    while (markup.size() < length) {
        // The offset is what has arrived so far, so a part shorter than asked for leaves no gap.
        const QString part = call("markupPart", {markup.size(), kPart}).toString();
        // An empty part would never advance the offset and the loop would not end, so it is
        // reported as cut-off markup.
        if (part.isEmpty())
            throw EngineError(QStringLiteral("HtmlElement.outerHTML: マークアップが途中で切れました"));
        markup += part;
    }
    return markup;
}
QString HtmlElement::innerHTML() const { return call("innerHTML").toString(); }
QString HtmlElement::getAttribute(const QString &name) const { return call("getAttribute", {name}).toString(); }
void HtmlElement::setAttribute(const QString &name, const QVariant &value, int flags)
{
    Q_UNUSED(flags);
    call("setAttribute", {name, value});
}
void HtmlElement::removeAttribute(const QString &name, int flags)
{
    Q_UNUSED(flags);
    call("removeAttribute", {name});
}
void HtmlElement::insertAdjacentHTML(const QString &where, const QString &html)
{
    call("insertAdjacentHTML", {where, html});
}

// ---- ElementCollection ----------------------------------------------------------------------

int ElementCollection::length() const { return call("length").toInt(); }
DomObject ElementCollection::item(int index) const { return callObject("item", {index}); }

// ---- TxtRange -------------------------------------------------------------------------------

QString TxtRange::htmlText() const { return call("htmlText").toString(); }
QString TxtRange::text() const { return call("text").toString(); }
std::optional<HtmlElement> TxtRange::parentElement() const
{
    return optional<HtmlElement>(callObject("parentElement"));
}
void TxtRange::pasteHTML(const QString &html) { call("pasteHTML", {html}); }
void TxtRange::select() { call("select"); }
void TxtRange::collapse(bool toStart) { call("collapse", {toStart}); }
void TxtRange::moveToElementText(const HtmlElement &element)
{
    // invokeOn checks the range itself but not its arguments, so a null element has to be refused
    // here.
    if (element.isNull())
        throw EngineError(QStringLiteral("TxtRange.moveToElementText: 要素がありません"));
    // An object argument travels as a map with its id under "$o", which toJson passes on as a JSON
    // object.
    call("moveToElementText", {QVariantMap{{QStringLiteral("$o"), double(element.id())}}});
}

// ---- ControlRange ---------------------------------------------------------------------------

int ControlRange::length() const { return call("length").toInt(); }
// asElement throws if the item is of a kind other than "element".
HtmlElement ControlRange::item(int index) const { return callObject("item", {index}).asElement(); }

// ---- SelectionObject ------------------------------------------------------------------------

QString SelectionObject::type() const { return call("type").toString(); }
DomObject SelectionObject::createRange() const { return callObject("createRange"); }

// ---- Window ---------------------------------------------------------------------------------

void Window::setProperty(const QString &name, const QVariant &value) { call("setProperty", {name, value}); }

// ---- HtmlDocument ---------------------------------------------------------------------------

QString HtmlDocument::designMode() const { return call("designMode").toString(); }
void HtmlDocument::setDesignMode(const QString &value) { call("setDesignMode", {value}); }
bool HtmlDocument::queryCommandSupported(const QString &commandId) const
{
    return call("queryCommandSupported", {commandId}).toBool();
}
bool HtmlDocument::execCommand(const QString &commandId, bool showUI, const QVariant &value)
{
    QVariantList args{commandId, showUI};
    // An absent value is left out instead of sent as null: execCommand("bold") sends just "bold"
    // and false.
    if (value.isValid())
        args.append(value);
    return call("execCommand", args).toBool();
}
std::optional<SelectionObject> HtmlDocument::selection() const
{
    return optional<SelectionObject>(callObject("selection"));
}
std::optional<HtmlElement> HtmlDocument::body() const { return optional<HtmlElement>(callObject("body")); }
std::optional<HtmlElement> HtmlDocument::documentElement() const
{
    return optional<HtmlElement>(callObject("documentElement"));
}
std::optional<ElementCollection> HtmlDocument::getElementsByTagName(const QString &tagName) const
{
    return optional<ElementCollection>(callObject("getElementsByTagName", {tagName}));
}
std::optional<HtmlElement> HtmlDocument::getElementById(const QString &id) const
{
    return optional<HtmlElement>(callObject("getElementById", {id}));
}
void HtmlDocument::clear() { call("clear"); }
void HtmlDocument::write(const QString &html) { call("write", {html}); }
void HtmlDocument::close() { call("close"); }
std::optional<Window> HtmlDocument::parentWindow() const { return optional<Window>(callObject("parentWindow")); }

// The command name becomes the first argument of the page's "toolbar" method. Appending a list
// adds its elements one by one, so a name with two arguments arrives as three flat arguments.
QVariant HtmlDocument::runCommand(const char *name, const QVariantList &args)
{
    QVariantList all{QString::fromLatin1(name)};
    all.append(args);
    return call("toolbar", all);
}
DomObject HtmlDocument::runCommandForObject(const char *name, const QVariantList &args)
{
    QVariantList all{QString::fromLatin1(name)};
    all.append(args);
    return callObject("toolbar", all);
}

} // namespace folio::engine
