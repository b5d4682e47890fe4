/*
 * Shows a PDF document's settings (information, security, view, e-mail, compression) in five tabs
 * and turns the user's edits into a request's settings that are applied to that document. The
 * constructor builds the form once: captions, lists, sizes and signal connections. Each
 * non-spontaneous show with a Document set reloads the controls through FormShow and remembers
 * what it showed (info texts, layout, mode, encryption state), so btnOKClick can write back only
 * what changed. OK runs the password and presentation checks before anything is built, then calls
 * ApplyDocumentSettings and ApplyCompression, and accepts only if both succeed. The check boxes
 * and combos enable or grey their groups through EnableGroupControls.
 */
#include "ksSettingsDlg.h"

#include <cfloat>
#include <cmath>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QShowEvent>

#include "base/ksConsts.h"
#include "base/ksExceptions.h"
#include "content/ksNumberText.h"
#include "document/ksViewerPreferenceList.h"
#include "ksPlatform.h"
#include "ksRadioGroup.h"
#include "ksSettingsStrs.h"
#include "request/ksConversionRequest.h"
#include "ui_ksSettingsDlg.h"

namespace {

// Every caption and list item in this dialog comes from UTF-8 char strings, so all text goes
// through this one conversion.
QString Text(const char* text) { return QString::fromUtf8(text); }

// The colours of edits and lists when their group is enabled and disabled: the window's
// own base colour, and the grey of an inactive border.
QColor EnabledColour() { return QApplication::palette().color(QPalette::Active, QPalette::Base); }
// Built once at static initialisation; unlike EnabledColour it does not follow later palette
// changes.
const QColor kDisabledColour(0xD4, 0xD0, 0xC8);

// Base is set in all three colour groups, so the colour holds whether the window is active or
// inactive and whether the widget is enabled or disabled.
void SetBaseColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::Base, colour);
  widget->setPalette(palette);
}

// Only these three kinds of control get their base colour switched by EnableGroupControls; other
// children are only enabled or disabled.
bool TakesText(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QPlainTextEdit*>(widget);
}

// Passwords as the level keys on them (the request's rule), and back as text.
std::optional<std::string> LevelBytes(const QString& text, TksPDFEncryptionLevel level) {
  // An empty result means the text cannot be turned into bytes for that level, and CheckPasswords
  // refuses the password on that.
  return PasswordBytes(text.toStdString(), level);
}
// The reverse direction, used by FormShow to put the stored passwords into the edits.
QString LevelText(const std::string& bytes, TksPDFEncryptionLevel level) {
  return QString::fromStdU16String(PasswordText(bytes, level));
}

// Each item's data is its index in the array, so an item's data and its position agree; clearing
// first makes a second fill replace the items rather than append to them.
template <size_t N>
void FillCombo(QComboBox* combo, const char* const (&items)[N]) {
  combo->clear();
  for (size_t i = 0; i < N; ++i) combo->addItem(Text(items[i]), static_cast<int>(i));
}

template <size_t N>
void FillCheckList(QListWidget* list, const char* const (&items)[N]) {
  // Row i holds item i and carries i as its user data; Checked and SetChecked address items by
  // this row.
  list->clear();
  for (size_t i = 0; i < N; ++i) {
    // Constructing the item with the list as parent inserts it into the list, which then owns it.
    auto* item = new QListWidgetItem(Text(items[i]), list);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
    item->setData(Qt::UserRole, static_cast<int>(i));
  }
}

// The row must be a valid row of the list.
bool Checked(const QListWidget* list, int row) { return list->item(row)->checkState() == Qt::Checked; }
void SetChecked(QListWidget* list, int row, bool checked) {
  list->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace

TksPDFSettingsDlg::TksPDFSettingsDlg(TksDesktop* desktop, QWidget* parent)
    : TksBaseDlg(desktop, parent), ui_(std::make_unique<Ui::TksPDFSettingsDlg>()) {
  // Runs once per dialog; loading a document's values waits for showEvent.
  FormCreate();
}

TksPDFSettingsDlg::~TksPDFSettingsDlg() = default;

void TksPDFSettingsDlg::FormCreate() {
  // setupUi must come first, since every ui_ member used below is created by it.
  ui_->setupUi(this);
  // Verdana 8 points is 11 pixels at 96 ppi; where it is missing fontconfig picks the
  // closest face, with the Arial-metric one next in line.
  QFont face = font();
  face.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
  face.setPixelSize(11);
  setFont(face);
  setFixedSize(364, 449);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // Masked with "*", as the passwords were always shown.
  setStyleSheet(QStringLiteral("QLineEdit[echoMode=\"2\"] { lineedit-password-character: 42; }"));
  ui_->btnOK->setDefault(true);

  LoadCaptions();
  // The lists must be filled before the loop below, because the check list heights are computed
  // from their row count.
  FillLists();
  // Five tabs in a fixed 364 x 449: close spacing, and check lists tall enough for every
  // row, so nothing has to scroll.
  for (QLayout* layout : findChildren<QLayout*>()) {
    layout->setSpacing(4);
    // The dialog's top-level layout keeps its own margins; only nested layouts get 6, 4, 6, 4.
    if (layout != this->layout()) layout->setContentsMargins(6, 4, 6, 4);
  }
  for (QListWidget* list : {ui_->chklstUserPermissions, ui_->chklstViewerPreferences}) {
    list->setUniformItemSizes(true);
    // Every row plus both frames plus 2 pixels: for example, 9 rows of 16 pixels with a 1-pixel
    // frame give 144 + 2 + 2 = 148.
    list->setFixedHeight(list->count() * list->sizeHintForRow(0) + 2 * list->frameWidth() + 2);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  // Read-only texts look it: the grey of an inactive caption.
  for (QLineEdit* edit : {ui_->edtCreator, ui_->edtProducer, ui_->edtVersion, ui_->edtNoPages}) {
    QPalette palette = edit->palette();
    // The edits stay enabled; only their active text colour is copied from the Disabled group.
    palette.setColor(QPalette::Text, palette.color(QPalette::Disabled, QPalette::Text));
    edit->setPalette(palette);
  }
  // Starting positions before any document is loaded; FormShow sets them again.
  ui_->rgEncryptionLevel->setItemIndex(0);
  ui_->cbPageLayout->setCurrentIndex(0);
  ui_->cbPageMode->setCurrentIndex(0);
  ui_->cbPageTransitionEffect->setCurrentIndex(0);
  // Validators see typed and pasted text alike.
  ui_->edtDur->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
  // Only the characters are limited here; whether the range is well formed is checked by
  // ParsePageRange on OK.
  ui_->edtPresentationPages->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,\\-]*")), this));

  // Every dependent group starts disabled; FormShow and the check boxes' handlers enable them
  // again.
  EnableGroupControls(ui_->gbEncryption, false);
  for (QWidget* group : {ui_->gbConnection, ui_->gbAddresses, ui_->gbMessage, ui_->gbCompType})
    EnableGroupControls(group, false);

  connect(ui_->btnOK, &QPushButton::clicked, this, &TksPDFSettingsDlg::btnOKClick);
  connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Only the user's clicks: the dialog's own changes while it opens ask nothing.
  connect(ui_->chkEnableEncryption, &QCheckBox::clicked, this, &TksPDFSettingsDlg::chkEnableEncryptionClick);
  // toggled, unlike clicked, also fires on setChecked calls, so programmatic changes update the
  // groups too.
  connect(ui_->chkEmailAfterSave, &QCheckBox::toggled, this, &TksPDFSettingsDlg::chkEmailAfterSaveClick);
  connect(ui_->chkCompressDoc, &QCheckBox::toggled, this, &TksPDFSettingsDlg::chkCompressDocClick);
  // This also fires when the index is changed in code, for example by FormShow.
  connect(ui_->cbCompType, &QComboBox::currentIndexChanged, this, &TksPDFSettingsDlg::cbCompTypeChange);
  connect(ui_->cbPageTransitionEffect, &QComboBox::currentIndexChanged, this,
          &TksPDFSettingsDlg::cbPageTransitionEffectChange);
  // Both the effect and the layout lead to the same handler, so while an effect is chosen, picking
  // another layout snaps back to a single page.
  connect(ui_->cbPageLayout, &QComboBox::currentIndexChanged, this, &TksPDFSettingsDlg::cbPageTransitionEffectChange);
  // Any edit of the range (typed, pasted, erased) means the range is wanted.
  connect(ui_->edtPresentationPages, &QLineEdit::textEdited, this, [this] { ui_->rbPages->setChecked(true); });
  // Both radio buttons report through toggled, so checking one runs both handlers, each of which
  // acts only for its own checked state.
  connect(ui_->rbAllPages, &QRadioButton::toggled, this, &TksPDFSettingsDlg::rbAllPagesClick);
  connect(ui_->rbPages, &QRadioButton::toggled, this, &TksPDFSettingsDlg::rbPagesClick);
}

void TksPDFSettingsDlg::LoadCaptions() {
  using namespace ksuistr;
  setWindowTitle(Text(SSettingsCaption));
  ui_->btnOK->setText(Text(SOK));
  ui_->btnCancel->setText(Text(SCancel));
  const std::pair<QWidget*, const char*> tabs[] = {{ui_->tsDocInfo, SGeneral},
                                                   {ui_->tsSecurity, SSecurity},
                                                   {ui_->tsView, SView},
                                                   {ui_->tsEmailDoc, SEmail},
                                                   {ui_->tsCompress, SCompress}};
  // Tabs are found by their page widget, so the captions do not depend on tab order.
  for (const auto& [page, caption] : tabs) ui_->pcSettings->setTabText(ui_->pcSettings->indexOf(page), Text(caption));

  const std::pair<QLabel*, const char*> labels[] = {
      {ui_->lblTitle, STitle},
      {ui_->lblDocSubject, SSubject},
      {ui_->lblAuthor, SAuthor},
      {ui_->lblKeywords, SKeywords},
      {ui_->lblCreator, SCreator},
      {ui_->lblProducer, SProducer},
      {ui_->lblVersion, SPDFVersion},
      {ui_->lblNoPages, SNoOfPages},
      {ui_->lblOwnerPassword, SOwnerPassword},
      {ui_->lblConfirmOwnerPassword, SConfirmOwnerPassword},
      {ui_->lblUserPassword, SUserPassword},
      {ui_->lblConfirmUserPassword, SConfirmUserPassword},
      {ui_->lblPageLayout, SPageLayout},
      {ui_->lblPageMode, SPageMode},
      {ui_->lblPageTransitionEffect, SPageTransitionEffect},
      {ui_->lblDur, SPageTransitionDuration},
      {ui_->lblSecs, SSecs},
      {ui_->lblPageRangeHint, SPageRangeHint},
      {ui_->lblHost, SHost},
      {ui_->lblUserID, SUserID},
      {ui_->lblPassword, SPassword},
      {ui_->lblFrom, SFrom},
      {ui_->lblTo, STo},
      {ui_->lblCC, SCC},
      {ui_->lblBCC, SBCC},
      {ui_->lblSubject, SSubject},
      {ui_->lblMessage, SMessage},
      {ui_->lblCompType, SCompressionType},
      {ui_->lblCompLevel, SCompressionLevel},
  };
  // lblSubject and lblDocSubject take the same SSubject caption.
  for (const auto& [label, caption] : labels) label->setText(Text(caption));

  // rgEncryptionLevel is titled like a group box; its item texts are set separately in FillLists.
  const std::pair<QGroupBox*, const char*> groups[] = {
      {ui_->gbDocInfo, SDocumentInformation},     {ui_->rgEncryptionLevel, SEncryptionLevel},
      {ui_->gbUserPermissions, SUserPermissions}, {ui_->gbPresentationMode, SPresentationMode},
      {ui_->gbPresentationPageRange, SPresentationPageRange}, {ui_->gbViewerPreferences, SViewerPreferences},
  };
  for (const auto& [group, caption] : groups) group->setTitle(Text(caption));

  const std::pair<QAbstractButton*, const char*> buttons[] = {
      {ui_->chkOpenAfterSave, SOpenAfterSave},   {ui_->chkEnableEncryption, SEncryptDocument},
      {ui_->rbAllPages, SAllPages},              {ui_->rbPages, SPages},
      {ui_->chkEmailAfterSave, SEmailAfterSave}, {ui_->chkCompressDoc, SCompressDocument},
  };
  for (const auto& [button, caption] : buttons) button->setText(Text(caption));
}

void TksPDFSettingsDlg::FillLists() {
  using namespace ksuistr;
  FillCombo(ui_->cbPageLayout, SPageLayoutItems);
  FillCombo(ui_->cbPageMode, SPageModeItems);
  FillCombo(ui_->cbPageTransitionEffect, STransitionItems);
  FillCombo(ui_->cbCompType, SCompressionTypeItems);
  FillCombo(ui_->cbCompLevel, SCompressionLevelItems);
  FillCheckList(ui_->chklstViewerPreferences, SViewerPreferenceItems);
  FillCheckList(ui_->chklstUserPermissions, SPermissionItems);
  QStringList levels;
  for (const char* level : SEncryptionLevels) levels << Text(level);
  // The radio group's item index is what SelectedLevel maps to an encryption level.
  ui_->rgEncryptionLevel->setItems(levels);
}

QString TksPDFSettingsDlg::VersionText(TksPDFVersion version) {
  // An enum value past the table gives an empty text rather than reading beyond the array.
  const auto at = static_cast<size_t>(version);
  return at < std::size(ksuistr::SVersionTexts) ? Text(ksuistr::SVersionTexts[at]) : QString();
}

void TksPDFSettingsDlg::EnableGroupControls(QWidget* container, bool enabled) {
  // Recurses through nested containers so a whole tab section is switched by one call.
  for (QObject* object : container->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child) continue;
    // Containers only: the inner parts of lists and combo boxes follow their owner.
    const bool container = qobject_cast<QGroupBox*>(child) || child->metaObject() == &QWidget::staticMetaObject;
    if (container && !child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty())
      EnableGroupControls(child, enabled);
    // The colour is switched along with the enabled state, so a disabled edit shows
    // kDisabledColour.
    if (TakesText(child)) SetBaseColour(child, enabled ? EnabledColour() : kDisabledColour);
    child->setEnabled(enabled);
  }
}

void TksPDFSettingsDlg::showEvent(QShowEvent* event) {
  // Spontaneous shows come from the window system, for example restoring after a minimise;
  // reloading on them would throw away the user's unsaved edits.
  TksBaseDlg::showEvent(event);
  // Each showing loads the document again; the window system's own show events do not.
  if (!event->spontaneous() && Document) FormShow();
}

void TksPDFSettingsDlg::FormShow() {
  TksCustomPDFDocument& doc = *Document;
  ui_->pcSettings->setCurrentIndex(0);

  TksPDFInfo& info = doc.Info();
  QLineEdit* const infoEdits[] = {ui_->edtTitle, ui_->edtDocSubject, ui_->edtAuthor, ui_->edtKeywords,
                                  ui_->edtCreator};
  const std::u16string infoTexts[] = {info.Title(), info.Subject(), info.Author(), info.Keywords(), info.Creator()};
  // The loop is bounded by shownInfo_, which must have one entry for each of the five edits and
  // texts.
  for (size_t i = 0; i < shownInfo_.size(); ++i) {
    // The full text, in any script: it is written back only when the user changes it.
    shownInfo_[i] = QString::fromStdU16String(infoTexts[i]);
    infoEdits[i]->setText(shownInfo_[i]);
  }
  ui_->edtProducer->setText(Text(ksconst::ProducerText));

  // The handlers are called explicitly because toggled and currentIndexChanged fire only on a
  // change, and the controls may already hold these values.
  ui_->chkCompressDoc->setChecked(true);
  chkCompressDocClick();
  ui_->cbCompType->setCurrentIndex(0);
  cbCompTypeChange();
  // Set after cbCompTypeChange, which would otherwise leave the level at 3.
  ui_->cbCompLevel->setCurrentIndex(1);

  ui_->chkEmailAfterSave->setChecked(false);
  chkEmailAfterSaveClick();
  // setChecked emits no clicked signal, so the owner-only message is not shown while the dialog
  // opens.
  ui_->chkEnableEncryption->setChecked(false);

  TksPDFEncryptionSettings& encryption = doc.Encryption();
  // When locked, CheckPasswords skips its checks and btnOKClick writes neither encryption nor
  // decryption.
  encryptionLocked_ = doc.IsEncrypted && !encryption.AllowChange();
  shownEncrypted_ = false;
  if (encryption.Enabled() || doc.IsEncrypted) {
    // Opened with the user password the owner password is unknown, yet the file stays
    // encrypted: the box says so.
    shownEncrypted_ = !encryption.OwnerPassword().empty() || encryptionLocked_;
    ui_->edtOwnerPassword->setText(LevelText(encryption.OwnerPassword(), encryption.Level()));
    ui_->edtConfirmOwnerPassword->setText(ui_->edtOwnerPassword->text());
    ui_->edtUserPassword->setText(LevelText(encryption.UserPassword(), encryption.Level()));
    ui_->edtConfirmUserPassword->setText(ui_->edtUserPassword->text());
  }
  // Level and permissions show the settings' values even before encryption is asked for:
  // unticked rows would otherwise take every permission from a newly encrypted file.
  ui_->rgEncryptionLevel->setItemIndex(encryption.Level());
  const TksUserPermissions permissions = encryption.UserPermissions();
  // kPermissionListOrder maps each row to a permission; btnOKClick uses the same mapping to build
  // the allowed bits.
  for (int row = 0; row < static_cast<int>(std::size(kPermissionListOrder)); ++row)
    SetChecked(ui_->chklstUserPermissions, row, permissions.Contains(kPermissionListOrder[row]));
  ui_->chkEnableEncryption->setChecked(shownEncrypted_);
  EnableGroupControls(ui_->gbEncryption, shownEncrypted_ && !encryptionLocked_);

  ui_->edtVersion->setText(VersionText(doc.PDFVersion));
  ui_->edtNoPages->setText(QString::number(doc.PageCount()));
  ui_->edtDur->setText(QStringLiteral("1"));

  ui_->cbPageLayout->setCurrentIndex(doc.PageLayout);
  ui_->cbPageMode->setCurrentIndex(doc.PageMode);
  // Read back from the combos rather than the document, so an index the list cannot hold is
  // remembered as the combo's own value, and btnOKClick compares against what was shown.
  shownLayout_ = ui_->cbPageLayout->currentIndex();
  shownMode_ = ui_->cbPageMode->currentIndex();

  TksPDFViewerPreferences& preferences = doc.ViewerPreferences();
  for (int row = 0; row < ui_->chklstViewerPreferences->count(); ++row)
    SetChecked(ui_->chklstViewerPreferences, row, ViewerPreference(preferences, row));
}

TksPDFEncryptionLevel TksPDFSettingsDlg::SelectedLevel() const {
  const int index = ui_->rgEncryptionLevel->ItemIndex();
  // Indexes from elAES128 to elAES256 pass through and el128bit stays; any other index, including
  // -1 when nothing is selected, gives el40bit.
  return index >= elAES128 && index <= elAES256 ? static_cast<TksPDFEncryptionLevel>(index)
                                                 : index == el128bit ? el128bit : el40bit;
}

void TksPDFSettingsDlg::ShowError(const QString& text) { Desktop().ShowError(windowTitle(), text, this); }

bool TksPDFSettingsDlg::CheckPasswords() {
  // With encryption off or locked, no password is checked.
  if (!ui_->chkEnableEncryption->isChecked() || encryptionLocked_) return true;
  const struct {
    QLineEdit* edit;
    QLineEdit* confirm;
    const char* who;
  } pairs[] = {{ui_->edtOwnerPassword, ui_->edtConfirmOwnerPassword, ksuistr::SOwner},
               {ui_->edtUserPassword, ui_->edtConfirmUserPassword, ksuistr::SUser}};
  for (const auto& pair : pairs) {
    QString message;
    // A mismatch is reported before an unencodable password; the owner pair is checked before the
    // user pair, and the first failure stops the loop.
    if (pair.edit->text() != pair.confirm->text()) {
      message = QString::fromStdString(ksFormat(ksuistr::SPasswordsDoNotMatch, pair.who));
    } else if (!LevelBytes(pair.edit->text(), SelectedLevel())) {
      // The level's name is the radio item's text; value() gives an empty string for an index
      // outside the list.
      const QString level = ui_->rgEncryptionLevel->Items().value(ui_->rgEncryptionLevel->ItemIndex());
      message = QString::fromStdString(
          ksFormat(ksuistr::SPasswordNotAnsi, pair.who, level.toStdString().c_str()));
    }
    if (message.isEmpty()) continue;
    ShowError(message);
    // Shows the tab holding the edit in error, then focuses that edit.
    ui_->pcSettings->setCurrentWidget(ui_->tsSecurity);
    pair.edit->setFocus();
    return false;
  }
  return true;
}

bool TksPDFSettingsDlg::CheckPresentation(std::string& range, double& duration) {
  // An empty duration is restored to "1" even when no transition is chosen.
  if (ui_->edtDur->text().isEmpty()) ui_->edtDur->setText(QStringLiteral("1"));
  // Index 0, or -1 with nothing selected, means no transition: range and duration are left
  // untouched.
  if (ui_->cbPageTransitionEffect->currentIndex() <= 0) return true;
  TksCustomPDFDocument& doc = *Document;
  // With all pages chosen the range is "1-N"; for example, a 7-page document gives "1-7".
  range = ui_->rbAllPages->isChecked() ? "1-" + std::to_string(doc.PageCount())
                                       : ui_->edtPresentationPages->text().toStdString();
  QWidget* focus = ui_->edtPresentationPages;
  try {
    // Used only to validate: it throws on a bad range, and its result is discarded.
    TksCustomPDFDocument::ParsePageRange(range, doc.PageCount());
    // From here on, a failure belongs to the duration edit, so the focus target moves with it.
    focus = ui_->edtDur;
    const double seconds = StrToFloatDot(ui_->edtDur->text().toStdString());
    // The negated comparison also rejects NaN, along with negative values and values above
    // FLT_MAX.
    if (!(seconds >= 0 && seconds <= FLT_MAX))
      throw EInvalidValueError(ksFormat(ksuistr::SInvalidDuration, ui_->edtDur->text().toStdString().c_str()));
    duration = seconds;
    return true;
  } catch (const std::exception& e) {
    // Checked before anything is written, so a wrong range changes nothing at all.
    ShowError(QString::fromUtf8(ksErrorText(e)));
    ui_->pcSettings->setCurrentWidget(ui_->tsView);
    focus->setFocus();
    return false;
  }
}

void TksPDFSettingsDlg::btnOKClick() {
  if (!Document) return;
  TksCustomPDFDocument& doc = *Document;
  std::string range;
  // Kept at 1 when no transition is chosen, because CheckPresentation then returns without setting
  // it.
  double duration = 1;
  if (!CheckPasswords() || !CheckPresentation(range, duration)) return;

  // What the controls ask for, as a request's settings: only what the user changed.
  TksConversionRequest request;
  TksDocumentSettingsOption& settings = request.settings;
  // When encryption is locked, neither encrypt nor decrypt is set in the settings.
  if (!encryptionLocked_) {
    if (ui_->chkEnableEncryption->isChecked()) {
      settings.encrypt = SelectedLevel();
      settings.ownerPassword = ui_->edtOwnerPassword->text().toStdString();
      settings.userPassword = ui_->edtUserPassword->text().toStdString();
      unsigned allowed = 0;
      for (int row = 0; row < static_cast<int>(std::size(kPermissionListOrder)); ++row)
        if (Checked(ui_->chklstUserPermissions, row)) allowed |= 1u << kPermissionListOrder[row];
      settings.allow = static_cast<uint8_t>(allowed);
    } else if (shownEncrypted_) {
      // The owner cleared the box that showed the document encrypted: the output is not.
      settings.decrypt = true;
    }
  }
  QLineEdit* const infoEdits[] = {ui_->edtTitle, ui_->edtDocSubject, ui_->edtAuthor, ui_->edtKeywords,
                                  ui_->edtCreator};
  std::optional<std::string>* const infoTexts[] = {&settings.title, &settings.subject, &settings.author,
                                                   &settings.keywords, &settings.creator};
  // Unchanged texts stay unset, so only fields the user edited are written, as UTF-8.
  for (size_t i = 0; i < shownInfo_.size(); ++i)
    if (infoEdits[i]->text() != shownInfo_[i]) *infoTexts[i] = infoEdits[i]->text().toStdString();
  settings.openAfterSave = ui_->chkOpenAfterSave->isChecked();
  // Index 0 means no transition, and then no transition fields are set at all.
  if (const int effect = ui_->cbPageTransitionEffect->currentIndex(); effect > 0) {
    settings.transitionEffect = effect;
    settings.transitionDuration = duration;
    settings.transitionPages = range;
  }
  // A layout or mode the lists do not hold, kept from the source, stays unless another is picked.
  if (ui_->cbPageLayout->currentIndex() >= 0 && ui_->cbPageLayout->currentIndex() != shownLayout_)
    settings.pageLayout = static_cast<TksPageLayout>(ui_->cbPageLayout->currentIndex());
  // The >= 0 test skips a combo that shows no item (index -1), as in the layout test above.
  if (ui_->cbPageMode->currentIndex() >= 0 && ui_->cbPageMode->currentIndex() != shownMode_)
    settings.pageMode = static_cast<TksPageMode>(ui_->cbPageMode->currentIndex());
  TksPDFViewerPreferences& preferences = doc.ViewerPreferences();
  for (int row = 0; row < ui_->chklstViewerPreferences->count(); ++row) {
    // An unchecked row clears its preference; one that was not set stays absent.
    if (Checked(ui_->chklstViewerPreferences, row))
      settings.setPreferences |= 1u << row;
    else if (ViewerPreference(preferences, row))
      settings.clearPreferences |= 1u << row;
  }
  settings.emailAfterSave = ui_->chkEmailAfterSave->isChecked();
  // The mail fields are filled only when sending is ticked; otherwise they stay at their defaults.
  if (ui_->chkEmailAfterSave->isChecked()) {
    TksEMailOption& mail = settings.email;
    mail.host = ui_->edtHost->text().toStdString();
    mail.userID = ui_->edtUserID->text().toStdString();
    mail.password = ui_->edtPassword->text().toStdString();
    mail.body = ui_->memoBody->toPlainText().toStdString();
    mail.from = ui_->edtFrom->text().toStdString();
    mail.subject = ui_->edtSubject->text().toStdString();
    mail.to = ui_->edtTo->text().toStdString();
    mail.cc = ui_->edtCC->text().toStdString();
    mail.bcc = ui_->edtBCC->text().toStdString();
  }
  if (ui_->chkCompressDoc->isChecked()) {
    // The level's position is the Flate codec's code: none, fastest, default, maximum.
    request.compress = ui_->cbCompType->currentIndex() == 1 ? scRunLength : scFlate;
    // max turns the -1 of an empty selection into level 0; with run length, cbCompTypeChange has
    // already set index 0.
    request.compressionLevel = std::max(0, ui_->cbCompLevel->currentIndex());
  }

  try {
    // Applied in this order; if ApplyDocumentSettings throws, compression is not applied and the
    // dialog stays open.
    ApplyDocumentSettings(doc, settings);
    ApplyCompression(doc, request);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(ksErrorText(e)));
    return;
  }
  // Reached only after both the checks and both applications succeed.
  accept();
}

void TksPDFSettingsDlg::chkEnableEncryptionClick() {
  // Only user clicks reach this handler; for a non-owner the box is forced back to ticked and the
  // groups are left as they are.
  if (Document && !Document->IsOwner()) {
    Desktop().ShowMessage(windowTitle(), Text(ksuistr::SOwnerOnly), this);
    ui_->chkEnableEncryption->setChecked(true);
    return;
  }
  EnableGroupControls(ui_->gbEncryption, ui_->chkEnableEncryption->isChecked());
}

void TksPDFSettingsDlg::chkEmailAfterSaveClick() {
  const bool enabled = ui_->chkEmailAfterSave->isChecked();
  // The three e-mail groups follow the one check box together.
  for (QWidget* group : {ui_->gbConnection, ui_->gbAddresses, ui_->gbMessage}) EnableGroupControls(group, enabled);
}

void TksPDFSettingsDlg::chkCompressDocClick() {
  // This enables everything in gbCompType, including the level list, so run length needs the step
  // below.
  EnableGroupControls(ui_->gbCompType, ui_->chkCompressDoc->isChecked());
  // A level list that Runlength disabled stays disabled.
  if (ui_->chkCompressDoc->isChecked() && ui_->cbCompType->currentIndex() == 1) ui_->cbCompLevel->setEnabled(false);
}

void TksPDFSettingsDlg::cbCompTypeChange() {
  // Index 1 is run length, which takes no level, so the level list is disabled and reset to index
  // 0; any other type selects level 3.
  const bool runLength = ui_->cbCompType->currentIndex() == 1;
  ui_->cbCompLevel->setEnabled(!runLength && ui_->chkCompressDoc->isChecked());
  // Set after the enabled state, so the colour matches the state just chosen.
  SetBaseColour(ui_->cbCompLevel, ui_->cbCompLevel->isEnabled() ? EnabledColour() : kDisabledColour);
  ui_->cbCompLevel->setCurrentIndex(runLength ? 0 : 3);
}

void TksPDFSettingsDlg::cbPageTransitionEffectChange() {
  // A transition shows one page at a time.
  if (ui_->cbPageTransitionEffect->currentIndex() > 0 && ui_->cbPageLayout->currentIndex() != plSinglePage)
    ui_->cbPageLayout->setCurrentIndex(plSinglePage);
}

void TksPDFSettingsDlg::rbAllPagesClick() {
  // clear() does not emit textEdited, so clearing the range does not check rbPages again.
  if (ui_->rbAllPages->isChecked()) ui_->edtPresentationPages->clear();
}

void TksPDFSettingsDlg::rbPagesClick() {
  if (!ui_->rbPages->isChecked()) return;
  ui_->edtPresentationPages->setEnabled(true);
  // Uses Qt::white rather than EnabledColour, and the edit is enabled explicitly rather than
  // through EnableGroupControls.
  SetBaseColour(ui_->edtPresentationPages, Qt::white);
}

void UseSettingsDialog(TksCustomPDFDocument& document, TksDesktop* desktop) {
  // Each call builds a new dialog on the stack; the desktop pointer is captured by value when the
  // hook is set.
  document.SetupDialogHook = [desktop](TksCustomPDFDocument& doc) {
    TksPDFSettingsDlg dialog(desktop);
    dialog.Document = &doc;
    const int result = dialog.ShowModal();
    // Document is cleared before the dialog is destroyed, so the dialog keeps no pointer to the
    // document after the hook returns the ShowModal result.
    dialog.Document = nullptr;
    return result;
  };
}
