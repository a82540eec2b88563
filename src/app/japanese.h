#pragma once
// The window speaks Japanese whatever the user's locale: Qt's own dialog texts (buttons, file and
// colour dialog labels) and the browser engine's (its menus, messages and pages) follow suit.

class QCoreApplication;

namespace folio {

// Makes Japanese the default locale (the engine takes its language from it when it starts, so call
// this before the first web view exists) and installs Qt's Japanese translations on `app`.
// Returns false when Qt's own translation files are missing (the dialogs then stay in English).
bool InstallJapaneseTranslations(QCoreApplication &app);

} // namespace folio
