/*
 * Site passwords are kept in the desktop keyring through QtKeychain jobs. Each call builds a job,
 * and RunJob starts it and runs a local event loop until the job finishes or the timeout passes,
 * so the calls look synchronous to their callers.
 */
#include "ui/KeychainVault.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

const QString ServiceName = QStringLiteral("Skarvo");

// Starts the job and waits for it; the job deletes itself once it finishes, even after a
// timeout here. Returns the job's error, OtherError on timeout.
QKeychain::Error RunJob(QKeychain::Job* job, int timeoutMs, const std::function<void(QKeychain::Job&)>& done = {})
{
    QEventLoop loop;
    // This stays OtherError when the timer ends the loop first, which is how a timeout is
    // reported.
    QKeychain::Error error = QKeychain::OtherError;
    // The loop is the connection's context, so the connection dies with it when RunJob returns,
    // and a job that finishes late never writes to these locals.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finished) {
        error = finished->error();
        if (done && error == QKeychain::NoError)
            done(*finished);
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    job->start();
    // User input is held back while waiting, so no click can start another command inside this
    // call.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return error;
}

} // namespace

std::unique_ptr<TKeychainVault> TKeychainVault::Open()
{
    auto vault = std::make_unique<TKeychainVault>();
    auto* probe = new QKeychain::ReadPasswordJob(ServiceName);
    probe->setKey(QStringLiteral("skarvo-keyring-probe"));
    const QKeychain::Error error = RunJob(probe, vault->TimeoutMs);
    // EntryNotFound still shows that a keyring answered; only other errors or a timeout mean there
    // is none.
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        return nullptr;
    return vault;
}

bool TKeychainVault::Read(const QString& site, QString& password)
{
    auto* job = new QKeychain::ReadPasswordJob(ServiceName);
    job->setKey(site);
    return RunJob(job, TimeoutMs, [&](QKeychain::Job& finished) {
        password = static_cast<QKeychain::ReadPasswordJob&>(finished).textData();
    }) == QKeychain::NoError;
}

bool TKeychainVault::Write(const QString& site, const QString& password)
{
    auto* job = new QKeychain::WritePasswordJob(ServiceName);
    job->setKey(site);
    job->setTextData(password);
    return RunJob(job, TimeoutMs) == QKeychain::NoError;
}

bool TKeychainVault::Remove(const QString& site)
{
    auto* job = new QKeychain::DeletePasswordJob(ServiceName);
    job->setKey(site);
    return RunJob(job, TimeoutMs) == QKeychain::NoError;
}
