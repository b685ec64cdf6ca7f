#pragma once
// HTTP side of the simulator: Basic auth, listings, file streaming and injected faults.

#include "cardfs.h"
#include "options.h"

#include <QSet>
#include <QString>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace camsim
{

//! The camera's web server on 127.0.0.1, serving the card under /sd.
class Server final
{
  public:
    explicit Server(ServerOptions options);
    ~Server();

    //! Binds to 127.0.0.1 (port 0: any free one); returns the port, or -1.
    int bind();

    //! Serves until stop(); blocks the calling thread.
    bool run();

    //! Ends serving and wakes stalled transfers; safe from any thread.
    void stop();

  private:
    void handle(const httplib::Request &req, httplib::Response &res);
    bool authorised(const httplib::Request &req) const;
    void serveFile(const ResolvedPath &file, const std::string &lowerPath, httplib::Response &res);
    //! Answers the file after a stray repeat of the answer served last (--stray-answer).
    void serveAfterStray(const QString &fsPath, const QString &before, httplib::Response &res);
    //! Answers a page with a fault of --page-fault.
    void failPage(const QString &kind, httplib::Response &res);
    void logRequest(const httplib::Request &req);
    void logResult(const httplib::Request &req, const httplib::Response &res);
    //! Waits up to ms milliseconds; false once the server stops.
    bool pause(long long ms);

    ServerOptions m_options;
    CardFs m_card;
    std::unique_ptr<httplib::Server> m_http;
    std::string m_expectedAuth;

    std::mutex m_mutex; // guards the members below
    std::condition_variable m_wake;
    bool m_stopping = false;
    QSet<QString> m_cutOnce;
    QString m_lastFile; // the file served last (its path on disk), for --stray-answer
    std::ofstream m_requestLog;
};

} // namespace camsim
