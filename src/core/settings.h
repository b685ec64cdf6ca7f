#pragma once
// The program's settings: the table of its keys, their values, and reading and writing them.
#include "protectedtext.h"
#include "settingsfile.h"

#include <QMap>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <array>
#include <functional>
#include <optional>
#include <span>

namespace settings
{

/// The program's settings, in the order they are written to the file.
enum class Id {
    Top,
    Left,
    Width,
    Height,
    Url,
    UserName,
    Version,
    Directory,
    ShowDir,
    PcDir,
    SaveDate,
    ClearAfter,
    AfterDay,
    Fini,
    AutoStart,
    NoVideos,
    Jpg,
    Video,
    Step,
    TimeVon,
    TimeBis,
    Stepx,
    CatchUp,
    AllCameras,
    LastAutoDay,
    Connections,
    Sensitivity,
};
inline constexpr int kCount = int(Id::Sensitivity) + 1;

enum class Type {
    Integer, // decimal, or hex after "0x"; clamped to [min, max]
    Flag,    // "1"/"0"; any whole number other than 0 reads as true
    Text,    // stored unchanged
    Secret,  // stored protected (protectText); a clear stored value is taken as itself
    Time,    // HH:MM; an invalid or empty time yields the default
};

/// Where a key's default comes from when it is missing or invalid.
enum class Fallback {
    Fixed,      // Key::def
    ProgramDir, // the program's folder
    SaveDir,    // the value just read for "Directory"
};

/// The section that holds the program's keys.
inline constexpr char kSection[] = "IP_Cam";

/// One row of the settings table.
struct Key {
    Id id{};
    const char *name = ""; // exactly as written
    int readAt = 0;        // the key's place in the order of reading
    Type type{};
    const char *def = "";
    Fallback fallback = Fallback::Fixed;
    int min = 0;
    int max = 0;
    const char *section = kSection;
};

/// The keys in the order they are written.
std::span<const Key> writeOrder();
/// The keys in the order they are read ("Version" before "URL" and "UserName").
std::span<const Key> readOrder();
/// The row of one key.
const Key &key(Id id);

/// Integer text as the profile functions read it: decimal (optional sign), hexadecimal when
/// it starts with "0x" (lower-case x) and has more than two characters; nothing when it is no
/// number.
std::optional<int> parseInteger(QStringView text);
/// "HH:MM" for a valid time of day ("8:05" and seconds are accepted); nothing otherwise.
std::optional<QString> normalizeTime(QStringView text);

/// The value of key from the stored text (nothing = key absent): int for Integer, bool for Flag,
/// QString otherwise. A missing or invalid text yields the default; integers are clamped.
/// fallbackText is the default for ProgramDir/SaveDir keys. Secret texts are returned as stored.
QVariant parseValue(const Key &key, const std::optional<QString> &text,
                    const QString &fallbackText = {});
/// The text stored for a value (Secret: the value unchanged, see storedSecret).
QString formatValue(const Key &key, const QVariant &value);

/// What reading found under "Version", so that closing can keep a stored protected value.
struct SecretMemo {
    QString stored;            // the text in the file
    QString clear;             // the password it gave
    bool wasProtected = false; // the stored text was a protected value
};

/// The text to store for the password now in the field. An unchanged password that was stored
/// protected keeps its stored text; otherwise it is protected anew. When protection is not
/// available the text stored before is kept as it was (a password typed in this run is never
/// written in clear); an emptied field stores "".
/// protect stands in for protectText in tests.
QString
storedSecret(const QString &current, const SecretMemo &memo,
             const std::function<std::optional<QString>(const QString &)> &protect = protectText);

/// All values, indexed by Id.
using Values = std::array<QVariant, kCount>;

/// The outcome of reading the settings file.
struct ReadResult {
    Values values; // every key: from the file, or its default
    SecretMemo secret;
    bool unreadable = false; // the file exists but could not be read
};

/// Reads every key from the file; a missing file gives all defaults.
ReadResult readFile(const QString &path, const QString &programDir);
/// The folder that a save or gallery folder as typed names: a relative text ("bilder", "~")
/// lies in the program folder, the program's working folder; an absolute or empty text is
/// returned as it is. The stored text stays as typed; only its use goes through this.
QString resolveFolder(const QString &typed, const QString &programDir);

/// The same from a parsed file (unreadable stays false).
ReadResult readValues(const IniFile &file, const QString &programDir);
/// Stores every key (storeValues), keeping every other line of an existing file as it is.
/// values[Version] is the clear password. False when nothing was written (an existing file that
/// cannot be read is not replaced either).
bool writeFile(const QString &path, const Values &values, const SecretMemo &secret);
/// Stores the value of one key in the file at path and changes no other byte of it: the other
/// lines keep their bytes, encoding, line ends and order. The key's line is changed in place, or
/// added at the end of its section (the section at the end of the file, a file that is missing
/// is created). A Secret value is stored protected (false when protection is unavailable). False
/// when nothing was written; an existing file that cannot be read is left as it is.
bool writeKey(const QString &path, Id id, const QVariant &value);
/// What writeFile does to the file's content before saving it: every key's value is set in
/// place, absent keys are added at the end of their section.
void storeValues(IniFile &file, const Values &values, const SecretMemo &secret);

/// Readies the user's own settings file at own for writing, the one place where it starts as a
/// copy: when own does not exist yet and source (the file beside a read-only program, read
/// until then) is another file that does, own is made as a copy of it in its folder, with the
/// user's own permissions whatever source's were (read and write for the user alone; on Windows
/// without the read-only attribute). Empty when own can be written now, or when there is nothing
/// to copy (writing then makes own); otherwise why not, a German sentence naming the file.
QString prepareUserCopy(const QString &own, const QString &source);

/// Each camera of an unattended run over all cameras keeps the day it last completed through
/// beside LastAutoDay (which stays the least of them, for older versions): the key
/// "LastAutoDay_<folder>" in kSection, folder as runplan::cameraFolderName makes it. writeFile
/// and storeValues leave these keys as they are.
inline constexpr char kCameraDayPrefix[] = "LastAutoDay_";
/// Whether folder can name such a key: not empty, only letters, digits, '.', '-' and '_'.
bool isCameraFolder(QStringView folder);
/// The days of the file's camera keys, folder (as the key spells it) -> YYYYMMDD; keys whose
/// value is no valid day or whose folder is none are left out.
QMap<QString, QString> cameraDays(const IniFile &file);
/// The same from the file at iniPath; a missing or unreadable file has none.
QMap<QString, QString> readCameraDays(const QString &iniPath);
/// Sets folder's key to day, in place, or adds it at the end of the section. False (and nothing
/// changed) when folder is none or day is no valid YYYYMMDD.
bool storeCameraDay(IniFile &file, const QString &folder, const QString &day);
/// Stores folder's day in the file at iniPath as writeKey stores a key: no other byte changes.
/// False when nothing was written.
bool writeCameraDay(const QString &iniPath, const QString &folder, const QString &day);

} // namespace settings
