#pragma once

#include "download/SitePasswords.h"

#include <memory>

// Site passwords in the desktop's keyring (Secret Service, KWallet) through QtKeychain, one
// entry per site under the service "Skarvo". Each call waits for the keyring's answer in a
// local event loop, at most TimeoutMs.
//
// Thread: main thread only.
class TKeychainVault : public TPasswordVault
{
public:
    // A vault when a keyring answers, null when none runs (a headless machine, no session bus).
    static std::unique_ptr<TKeychainVault> Open();

    bool Read(const QString& site, QString& password) override;
    bool Write(const QString& site, const QString& password) override;
    bool Remove(const QString& site) override;

    int TimeoutMs = 10000;
};
