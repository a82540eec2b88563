#pragma once
// The document object model the editor works on: small handles over objects that live in the
// editor's isolated JavaScript world, reached synchronously through the bridge.
//
// Rules every handle keeps:
//  - a call either returns its value or throws folio::EngineError with a clear message;
//  - a missing object is "none": the optional/nullable result is empty;
//  - using an object as an interface it does not offer throws "Interface はサポートされていません".
// Handles are cheap to copy. They stay valid for one handler; after the page changes, a call on an
// old handle throws.

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace folio::engine {

class Bridge;
class HtmlElement;
class TxtRange;
class ControlRange;
class Style;
class ElementCollection;
class SelectionObject;
class Window;

// Any object of the isolated world. Its kind decides which interfaces it offers.
class DomObject {
public:
    DomObject() = default;
    DomObject(std::shared_ptr<Bridge> bridge, qint64 id, QString kind);

    bool isNull() const { return m_id == 0; }
    explicit operator bool() const { return !isNull(); }
    qint64 id() const { return m_id; }
    const QString &kind() const { return m_kind; } // "document", "element", "txtrange", ...
    const std::shared_ptr<Bridge> &bridgeHandle() const { return m_bridge; }

    // Casts; throw "Interface はサポートされていません" when the object does not offer it.
    HtmlElement asElement() const;
    TxtRange asTxtRange() const;
    ControlRange asControlRange() const;

protected:
    // Calls method `name` on this object in the isolated world.
    QVariant call(const char *name, const QVariantList &args = {}) const;
    DomObject callObject(const char *name, const QVariantList &args = {}) const;
    std::shared_ptr<Bridge> bridge() const { return m_bridge; }

    std::shared_ptr<Bridge> m_bridge;
    qint64 m_id = 0;
    QString m_kind;
    std::shared_ptr<void> m_hold; // shared by copies; the last one lets the script's object go
};

class Style : public DomObject {
public:
    using DomObject::DomObject;
    QString cssText() const;
    void setBackgroundColor(const QString &value);
    void setBackgroundImage(const QString &value);
    // Sets a style property by its script name (e.g. "backgroundSize").
    void setAttribute(const QString &name, const QVariant &value, int flags = 0);
};

class HtmlElement : public DomObject {
public:
    using DomObject::DomObject;
    QString tagName() const; // upper case, as the engine reports it
    std::optional<HtmlElement> parentElement() const;
    Style style() const;
    QString outerHTML() const;
    QString innerHTML() const;
    QString getAttribute(const QString &name) const; // empty when absent
    void setAttribute(const QString &name, const QVariant &value, int flags = 0);
    void removeAttribute(const QString &name, int flags = 0);
    // where: "afterBegin", "beforeBegin", "beforeEnd", "afterEnd" (any letter case)
    void insertAdjacentHTML(const QString &where, const QString &html);
};

class ElementCollection : public DomObject {
public:
    using DomObject::DomObject;
    int length() const;
    DomObject item(int index) const; // none when out of range
};

class TxtRange : public DomObject {
public:
    using DomObject::DomObject;
    QString htmlText() const; // markup of the range's content; empty for a caret
    QString text() const;     // plain text; empty for a caret
    std::optional<HtmlElement> parentElement() const;
    // Replaces the range's content with the markup, verbatim, as one undoable engine edit.
    void pasteHTML(const QString &html);
    void select();               // makes this range the document's selection
    void collapse(bool toStart); // collapse(false): to its end
    void moveToElementText(const HtmlElement &element);
};

class ControlRange : public DomObject {
public:
    using DomObject::DomObject;
    int length() const;
    HtmlElement item(int index) const; // throws when out of range
};

class SelectionObject : public DomObject {
public:
    using DomObject::DomObject;
    QString type() const;          // "None", "Text" or "Control"
    DomObject createRange() const; // a txtrange for None/Text, a controlrange for Control
};

class Window : public DomObject {
public:
    using DomObject::DomObject;
    // Sets a property of the window by name; an invalid QVariant sets null.
    void setProperty(const QString &name, const QVariant &value);
};

class HtmlDocument : public DomObject {
public:
    using DomObject::DomObject;
    QString designMode() const; // "On" / "Off" (compare case-insensitively)
    void setDesignMode(const QString &value);
    bool queryCommandSupported(const QString &commandId) const;
    // value: invalid QVariant = no value; int or QString otherwise. Returns the engine's result.
    bool execCommand(const QString &commandId, bool showUI = false, const QVariant &value = {});
    std::optional<SelectionObject> selection() const;
    std::optional<HtmlElement> body() const;
    std::optional<HtmlElement> documentElement() const;
    std::optional<ElementCollection> getElementsByTagName(const QString &tagName) const;
    std::optional<HtmlElement> getElementById(const QString &id) const;
    // clear/write/close: afterwards the document holds the written markup at once, no navigation.
    void clear();
    void write(const QString &html);
    void close();
    std::optional<Window> parentWindow() const;

    // One toolbar command's whole work on the page, in one call into the editor's script
    // (its `toolbar` table): the value it answers, or the object for runCommandForObject.
    QVariant runCommand(const char *name, const QVariantList &args = {});
    DomObject runCommandForObject(const char *name, const QVariantList &args = {});
};

} // namespace folio::engine
