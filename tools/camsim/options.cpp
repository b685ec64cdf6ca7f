/*
 * Turns the simulator's command line into an Options value, or into an error text when something
 * does not fit. The options are declared, parsed in one go, and then their values are checked and
 * copied: server settings first, card settings after them and only when a card is to be generated.
 * The first problem found ends the work, so the caller gets a complete result or none. Texts that
 * the server compares with a request are stored in lower case, because server.cpp lowers the
 * request path before comparing.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace camsim
{

namespace
{

// Reads a whole number of at least min. *out is written only on success, so a caller can pass a
// field that holds its default, such as -1 for dropAfter. Empty text, trailing letters and numbers
// beyond 64 bits fail because toLongLong clears ok for them; upper limits are the caller's job.
bool toCount(const QString &text, qint64 min, qint64 *out)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < min)
        return false;
    *out = v;
    return true;
}

} // namespace

// Works without an application object, since main calls it before creating one. The order of the
// steps matters: a syntax error is reported before --help is looked at, and --help comes before
// the check for --root, so help can be asked for alone. *helpShown is true just for the help text;
// main uses it to choose the output stream and the exit code.
std::optional<Options> parseOptions(const QStringList &arguments, QString *error, bool *helpShown)
{
    *helpShown = false;
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Camera simulator: serves an SD card tree under /sd on 127.0.0.1 in the camera's "
        "listing layout. Prints the port as the first line of standard output."));
    // An option whose constructor gets a third argument takes a value, and the parser reports an
    // error when that value is missing; without one it is a plain switch.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption root(QStringLiteral("root"),
                                  QStringLiteral("Card folder served as /sd (required)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption generate(
        QStringLiteral("generate"),
        QStringLiteral("Generate DAYS days (today and the days before) into --root; an "
                       "existing card made with the same options is reused."),
        QStringLiteral("DAYS"));
    const QCommandLineOption generateOnly(QStringLiteral("generate-only"),
                                          QStringLiteral("Generate, then exit without serving."));
    const QCommandLineOption today(QStringLiteral("today"),
                                   QStringLiteral("Newest generated day instead of today."),
                                   QStringLiteral("YYYYMMDD"));
    const QCommandLineOption hours(QStringLiteral("hours"),
                                   QStringLiteral("Hours with recordings (default 6-17)."),
                                   QStringLiteral("A-B"));
    const QCommandLineOption pph(QStringLiteral("pictures-per-hour"),
                                 QStringLiteral("Pictures per hour (default 2)."),
                                 QStringLiteral("N"));
    const QCommandLineOption vph(QStringLiteral("videos-per-hour"),
                                 QStringLiteral("Videos per hour (default 1)."),
                                 QStringLiteral("N"));
    const QCommandLineOption vtypes(QStringLiteral("video-types"),
                                    QStringLiteral("Video extensions used in turn, of 264, avi, "
                                                   "mp4 (default 264)."),
                                    QStringLiteral("LIST"));
    const QCommandLineOption vslices(QStringLiteral("video-slices"),
                                     QStringLiteral("Slices per picture of the .264 videos "
                                                    "(default 1, as the camera writes)."),
                                     QStringLiteral("N"));
    const QCommandLineOption vclock(QStringLiteral("video-clock"),
                                    QStringLiteral("The .264 videos' clock: steady (default), "
                                                   "stalls, steps-back or wraps."),
                                    QStringLiteral("KIND"));
    const QCommandLineOption pbytes(QStringLiteral("picture-bytes"),
                                    QStringLiteral("Size of each picture (default: natural)."),
                                    QStringLiteral("N"));
    const QCommandLineOption vbytes(QStringLiteral("video-bytes"),
                                    QStringLiteral("Size of each video (default: natural)."),
                                    QStringLiteral("N"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port on 127.0.0.1 (default 0: any free)."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("User name for HTTP Basic auth; without it "
                                                 "no login is asked."),
                                  QStringLiteral("U"));
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("Password for HTTP Basic auth."),
                                      QStringLiteral("P"));
    const QCommandLineOption refuse(QStringLiteral("refuse-auth"),
                                    QStringLiteral("Answer every request with 401."));
    const QCommandLineOption drop(QStringLiteral("drop-after"),
                                  QStringLiteral("Close the connection after BYTES of a file."),
                                  QStringLiteral("BYTES"));
    const QCommandLineOption dropMode(QStringLiteral("drop-mode"),
                                      QStringLiteral("always (default) or once: only the first "
                                                     "request of each file is cut."),
                                      QStringLiteral("MODE"));
    const QCommandLineOption stall(QStringLiteral("stall-after"),
                                   QStringLiteral("Send BYTES of a file, then nothing more while "
                                                  "keeping the connection open."),
                                   QStringLiteral("BYTES"));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Throttle files to BYTES_PER_S."),
                                  QStringLiteral("BYTES_PER_S"));
    const QCommandLineOption latency(QStringLiteral("latency"),
                                     QStringLiteral("Delay every answer by MS milliseconds."),
                                     QStringLiteral("MS"));
    const QCommandLineOption faultMatch(
        QStringLiteral("fault-match"),
        QStringLiteral("Apply --drop-after, --stall-after and --rate only to file paths "
                       "holding TEXT (case-insensitive)."),
        QStringLiteral("TEXT"));
    // Read with values(), like --status, --redirect and --page-fault, so repeated uses add up; for
    // the options read with value() the last one given counts.
    const QCommandLineOption stray(
        QStringLiteral("stray-answer"),
        QStringLiteral("Answer a file whose path holds TEXT first with a repeat of the file "
                       "answer served last, then, a moment later, with its own "
                       "(case-insensitive; repeatable)."),
        QStringLiteral("TEXT"));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("Answer CODE for paths holding TEXT "
                                                   "(case-insensitive; repeatable)."),
                                    QStringLiteral("TEXT=CODE"));
    const QCommandLineOption redirect(QStringLiteral("redirect"),
                                      QStringLiteral("Answer 302 with Location URL for paths "
                                                     "holding TEXT (repeatable)."),
                                      QStringLiteral("TEXT=URL"));
    const QCommandLineOption slash(QStringLiteral("slash-redirect"),
                                   QStringLiteral("Answer 301 to PATH/ for a folder asked for "
                                                  "without its closing slash."));
    const QCommandLineOption caseSensitive(
        QStringLiteral("case-sensitive"),
        QStringLiteral("Serve names only in the letter case the card holds them, as a stock web "
                       "server does from a Linux disk."));
    const QCommandLineOption pageFault(
        QStringLiteral("page-fault"),
        QStringLiteral(
            "The page at exactly PATH (lower case) fails as KIND: busy, a status "
            "code, cut, stall or trickle; or odd-row: the listing with one more row that names "
            "a folder on another host (repeatable)."),
        QStringLiteral("PATH=KIND"));
    const QCommandLineOption log(QStringLiteral("log-requests"),
                                 QStringLiteral("Append one line per request to FILE: method, "
                                                "path, auth=yes|no."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Do not log requests on standard output."));
    // An option missing from this list would be unknown to the parser, and using it would end in
    // an error. The help text shows the options in the order they are added here.
    p.addOptions({help,          root,       generate, generateOnly, today,    hours,  pph,
                  vph,           vtypes,     vslices,  vclock,       pbytes,   vbytes, port,
                  user,          password,   refuse,   drop,         dropMode, stall,  rate,
                  latency,       faultMatch, status,   redirect,     log,      quiet,  slash,
                  caseSensitive, pageFault,  stray});
    // parse() reports a bad command line instead of printing and exiting as process() would, which
    // leaves messages and exit codes to main.
    if (!p.parse(arguments)) {
        *error = p.errorText();
        return std::nullopt;
    }
    // While no application object exists, the parser writes a placeholder where the program name
    // belongs, hence the replacement in the text below.
    if (p.isSet(help)) {
        *helpShown = true;
        *error =
            p.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("camsim"));
        return std::nullopt;
    }
    if (!p.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument %1").arg(p.positionalArguments().first());
        return std::nullopt;
    }
    auto fail = [&](const QString &what) {
        *error = what;
        return std::nullopt;
    };

    Options o;
    ServerOptions &s = o.server;
    // value() gives an empty string for an option that was not given, so a missing --root and an
    // empty one are refused alike. Whether the folder exists is not checked here, as generating
    // may have to create it.
    s.root = p.value(root);
    if (s.root.isEmpty())
        return fail(QStringLiteral("--root DIR is required"));
    // Scratch value for the checks below. It is 64 bits wide so that the upper limit is tested
    // before the number is narrowed to int; 5000000000 is refused instead of turning into some
    // other number.
    qint64 v = 0;
    if (p.isSet(port)) {
        if (!toCount(p.value(port), 0, &v) || v > 65535)
            return fail(QStringLiteral("bad --port"));
        s.port = int(v);
    }
    s.user = p.value(user);
    s.password = p.value(password);
    // Without a user name the server asks for no login, so a password alone would have no effect.
    if (p.isSet(password) && !p.isSet(user))
        return fail(QStringLiteral("--password needs --user"));
    s.refuseAuth = p.isSet(refuse);
    // The isSet() test keeps the default of -1, no cut, when the option is missing. 0 is a real
    // value: the headers of a non-empty file go out and the connection closes before its first
    // byte.
    if (p.isSet(drop) && !toCount(p.value(drop), 0, &s.dropAfter))
        return fail(QStringLiteral("bad --drop-after"));
    if (p.isSet(dropMode)) {
        const QString m = p.value(dropMode);
        if (m == QLatin1String("once"))
            s.dropMode = DropMode::Once;
        else if (m == QLatin1String("always"))
            s.dropMode = DropMode::Always;
        else
            return fail(QStringLiteral("bad --drop-mode (once or always)"));
    }
    if (p.isSet(stall) && !toCount(p.value(stall), 0, &s.stallAfter))
        return fail(QStringLiteral("bad --stall-after"));
    // The minimum is 1 because 0 already stands for unthrottled in ServerOptions.
    if (p.isSet(rate) && !toCount(p.value(rate), 1, &s.rate))
        return fail(QStringLiteral("bad --rate"));
    qint64 latencyMs = 0;
    if (p.isSet(latency) && (!toCount(p.value(latency), 0, &latencyMs) || latencyMs > 60000))
        return fail(QStringLiteral("bad --latency"));
    s.latencyMs = int(latencyMs);
    s.faultMatch = p.value(faultMatch).toLower();
    for (const QString &text : p.values(stray)) {
        // An empty text is contained in every path and would make each file request a stray one.
        if (text.isEmpty())
            return fail(QStringLiteral("bad --stray-answer (empty TEXT)"));
        s.strayAnswers << text.toLower();
    }
    for (const QString &spec : p.values(status)) {
        // The code follows the last equals sign, so TEXT may hold equals signs itself: a=b=404
        // gives the text a=b and the code 404. With no equals sign, or with one at the very start,
        // ok stays false and the entry is refused.
        const qsizetype eq = spec.lastIndexOf(QLatin1Char('='));
        bool ok = false;
        const int code = eq > 0 ? spec.mid(eq + 1).toInt(&ok) : 0;
        if (!ok || code < 100 || code > 599)
            return fail(QStringLiteral("bad --status %1 (TEXT=CODE)").arg(spec));
        s.statuses.append({spec.left(eq).toLower(), code});
    }
    for (const QString &spec : p.values(redirect)) {
        // Here the first equals sign divides, because a URL may carry more of them in its query:
        // a=/b?c=d gives the text a and the URL /b?c=d. Only the text is lowered; the URL keeps
        // its letter case.
        const qsizetype eq = spec.indexOf(QLatin1Char('='));
        if (eq <= 0 || eq == spec.size() - 1)
            return fail(QStringLiteral("bad --redirect %1 (TEXT=URL)").arg(spec));
        s.redirects.append({spec.left(eq).toLower(), spec.mid(eq + 1)});
    }
    s.slashRedirect = p.isSet(slash);
    s.caseSensitive = p.isSet(caseSensitive);
    for (const QString &spec : p.values(pageFault)) {
        const qsizetype eq = spec.lastIndexOf(QLatin1Char('='));
        const QString kind = eq > 0 ? spec.mid(eq + 1) : QString();
        bool isCode = false;
        const int code = kind.toInt(&isCode);
        // Kinds are compared in their exact letter case, so Busy is refused. failPage() treats a
        // kind it does not recognise as a cut, so misspellings have to be caught here, and a new
        // kind has to be added in both places.
        const bool known = kind == QLatin1String("busy") || kind == QLatin1String("cut") ||
                           kind == QLatin1String("odd-row") || kind == QLatin1String("stall") ||
                           kind == QLatin1String("trickle") ||
                           (isCode && code >= 100 && code <= 599);
        if (!known)
            return fail(QStringLiteral("bad --page-fault %1 (PATH=KIND)").arg(spec));
        s.pageFaults.append({spec.left(eq).toLower(), kind});
    }
    s.requestLog = p.value(log);
    s.quiet = p.isSet(quiet);

    if (p.isSet(generate)) {
        CardOptions c;
        c.root = s.root;
        if (!toCount(p.value(generate), 1, &v) || v > 3660)
            return fail(QStringLiteral("bad --generate"));
        c.days = int(v);
        c.today = QDate::currentDate();
        if (p.isSet(today)) {
            // fromString() gives an invalid date for text that does not fit the pattern or names
            // no real day, such as 20260230.
            c.today = QDate::fromString(p.value(today), QStringLiteral("yyyyMMdd"));
            if (!c.today.isValid())
                return fail(QStringLiteral("bad --today (YYYYMMDD)"));
        }
        if (p.isSet(hours)) {
            // The pattern allows one or two digits and no sign, so neither hour can be negative;
            // order and upper limit are left to the test below. 6-17 passes, 17-6 fails because A
            // exceeds B, and 5-24 fits the pattern but fails the limit of 23.
            static const QRegularExpression re(QStringLiteral("^(\\d{1,2})-(\\d{1,2})$"));
            const auto m = re.match(p.value(hours));
            if (!m.hasMatch())
                return fail(QStringLiteral("bad --hours (A-B)"));
            c.firstHour = m.captured(1).toInt();
            c.lastHour = m.captured(2).toInt();
            if (c.firstHour > c.lastHour || c.lastHour > 23)
                return fail(QStringLiteral("bad --hours (0 <= A <= B <= 23)"));
        }
        if (p.isSet(pph)) {
            if (!toCount(p.value(pph), 0, &v) || v > 360000)
                return fail(QStringLiteral("bad --pictures-per-hour"));
            c.picturesPerHour = int(v);
        }
        if (p.isSet(vph)) {
            if (!toCount(p.value(vph), 0, &v) || v > 3600)
                return fail(QStringLiteral("bad --videos-per-hour"));
            c.videosPerHour = int(v);
        }
        if (p.isSet(vtypes)) {
            // Empty parts are skipped, so .264,,AVI becomes .264 and avi, and the loop strips the
            // dot to give 264 and avi. Order and repeats are kept, since the types are used in
            // turn.
            c.videoTypes = p.value(vtypes).toLower().split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (QString &t : c.videoTypes) {
                if (t.startsWith(QLatin1Char('.')))
                    t.remove(0, 1);
                if (t != QLatin1String("264") && t != QLatin1String("avi") &&
                    t != QLatin1String("mp4"))
                    return fail(QStringLiteral("bad --video-types (264, avi, mp4)"));
            }
            // A value of nothing but commas gives an empty list, which passes the loop without a
            // complaint.
            if (c.videoTypes.isEmpty())
                return fail(QStringLiteral("bad --video-types"));
        }
        if (p.isSet(vslices)) {
            if (!toCount(p.value(vslices), 1, &v) || v > 16)
                return fail(QStringLiteral("bad --video-slices (1 to 16)"));
            c.videoSlices = int(v);
        }
        if (p.isSet(vclock)) {
            const QString k = p.value(vclock);
            if (k == QLatin1String("steady"))
                c.videoClock = ClockFault::Steady;
            else if (k == QLatin1String("stalls"))
                c.videoClock = ClockFault::Stalls;
            else if (k == QLatin1String("steps-back"))
                c.videoClock = ClockFault::StepsBack;
            else if (k == QLatin1String("wraps"))
                c.videoClock = ClockFault::Wraps;
            else
                return fail(
                    QStringLiteral("bad --video-clock (steady, stalls, steps-back, wraps)"));
        }
        if (p.isSet(pbytes) && !toCount(p.value(pbytes), 0, &c.pictureBytes))
            return fail(QStringLiteral("bad --picture-bytes"));
        if (p.isSet(vbytes) && !toCount(p.value(vbytes), 0, &c.videoBytes))
            return fail(QStringLiteral("bad --video-bytes"));
        // Set after the card options have passed their checks. Whether this optional holds a value
        // decides in main between generating a card and serving an existing folder.
        o.generate = c;
    } else if (p.isSet(generateOnly)) {
        // main reads generateOnly inside its generating branch, so without this test the switch
        // alone would start a server instead of exiting.
        return fail(QStringLiteral("--generate-only needs --generate"));
    }
    o.generateOnly = p.isSet(generateOnly);
    return o;
}

} // namespace camsim
