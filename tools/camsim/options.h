#pragma once
// Command line of the camera simulator.

#include "generator.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace camsim
{

//! How a --drop-after cut repeats.
enum class DropMode { Always, Once };

//! Everything the server needs to know; filled from the command line.
struct ServerOptions {
    QString root;
    int port = 0;
    QString user;
    QString password;
    bool refuseAuth = false;
    qint64 dropAfter = -1; //!< -1: no cut
    DropMode dropMode = DropMode::Always;
    qint64 stallAfter = -1; //!< -1: no stall
    qint64 rate = 0;        //!< bytes per second, 0: unthrottled
    int latencyMs = 0;      //!< every answer waits this long before it goes out
    QString faultMatch;     //!< the file faults apply to paths holding this (empty: all)
    //! Files whose paths hold one of these are answered first with a repeat of the file answer
    //! served last, then with their own: a stray answer that comes after the request.
    QStringList strayAnswers;
    QList<QPair<QString, int>> statuses;      //!< path substring, status code
    QList<QPair<QString, QString>> redirects; //!< path substring, Location
    //! A folder asked for without its closing slash answers 301 to the path with it, as a
    //! stock static web server does.
    bool slashRedirect = false;
    bool caseSensitive = false;
    //! Exact lower-case path, fault of that page: busy (a 200 page that is no listing), a
    //! status code, cut (closes halfway), stall (sends half, then nothing), trickle (1 byte/s).
    QList<QPair<QString, QString>> pageFaults;
    QString requestLog;
    bool quiet = false;
};

//! Parsed command line.
struct Options {
    ServerOptions server;
    std::optional<CardOptions> generate; //!< set with --generate
    bool generateOnly = false;
};

//! Parses the command line of the running application; on error returns nothing and
//! sets *error (also for --help, where *error holds the help text and *helpShown is set).
std::optional<Options> parseOptions(const QStringList &arguments, QString *error, bool *helpShown);

} // namespace camsim
