#pragma once
// What a file transfer is asked to do and how it ended, as values: the download planner makes
// the items, the download reports the results, the run report and log read them.
#include <QMetaType>
#include <QString>

/// One file to fetch.
struct WebCopyItem {
    QString URL;
    QString TargetDir;
    QString TargetFilename;    // empty: the last segment of the URL
    qint64 expectedBytes = -1; // the size its folder page gave, for the time left; -1: unknown
    /// How far the true size may lie from expectedBytes either way, by the listing's rounding
    /// (0: exact bytes, 1023 for "20K"); -1: not known, the answer's length is not checked.
    /// An answer of another length is another file's: the item fails as WrongSize.
    qint64 expectedSlack = -1;
};

/// How one item of a run ended.
struct WebCopyResult {
    enum Kind {
        Stored,       // the file exists under its name
        Refused,      // not the camera's address: no request was sent
        HttpError,    // the camera answered with a status of 300 or above
        Timeout,      // no byte arrived for the stall time-out
        TooSlow,      // the rate stayed below the floor for a whole window
        Incomplete,   // the connection ended before the announced length
        NetworkError, // no connection, or it broke off
        WriteError,   // the target could not be created, written or flushed
        WrongSize,    // the answer's length does not fit the size its folder page gives
    };
    int idx = -1;
    Kind kind = Stored;
    int httpStatus = 0;
    QString name;   // the name the file is (or would have been) stored under
    QString detail; // the network's or file system's own words, for write and network errors

    bool stored() const { return kind == Stored; }
    /// The short reason shown to the user: "404", "Zeitüberschreitung", "Schreibfehler: ...".
    QString reason() const;
};
Q_DECLARE_METATYPE(WebCopyResult)
