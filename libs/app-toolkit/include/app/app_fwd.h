#pragma once
// Forward declarations of the types the app headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

struct AboutInfo;
struct LegalDocumentEntry;
class LegalDocuments;
struct LegalDocumentsConfig;
struct TextLayout;
class TextLayoutText;
struct UIBitmapHandle_;
class UIDrawContextImpl;
class UIFontFolderOverrides;
class UIGraphicsContextImpl;
class UITextContextImpl;
class VectorContextTextTarget;
struct VectorTextConfig;
class VectorTextTarget;

namespace app {

class AboutDialogFlow;
class AppAboutDialog;
class AppSettingsDialog;
struct AppSettingsDialogSetup;
class Application;
struct ApplicationDescription;
struct ApplicationServices;
struct AutoUpdateInfo;
class AutoUpdater;
struct AutoUpdaterDescriptor;
class AutoUpdaterDialog;
class AutoUpdaterScreens;
class AutoUpdaterUI;
struct BitmapMaxSize;
struct DecodedBitmap;
struct DisplayScales;
class FilePathDialog;
struct FilePickerFilter;
struct FilePickerRequest;
struct FilePickerResponse;
class FilePickerService;
class FilePickerServicePortal;
struct FontClassInfo;
struct FontFile;
class LinuxApp;
struct ProxyModeItem;
struct ProxyRecord;
class ProxySettings;
class ScreenControlServer;
class ScreenDriver;
class SdlClipboard;
class SdlTextInput;
struct ServiceHosts;
class SettingsDictionary;
class SingleInstance;
class UIFilePicker;
struct UpdateAlertContent;
struct UserPreferences;
class V4l2Device;

} // namespace app

namespace ui {

class UICaptionContainer;
class UIWindowSDL;

} // namespace ui
