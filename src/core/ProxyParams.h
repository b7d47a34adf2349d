#pragma once

#include <QString>

// How downloads reach the network: directly, through an HTTP proxy or through a SOCKS proxy.
// The fields are bound one by one to the program settings.
struct TDMProxyParams
{
    int UseProxy = 0; // 0 direct, 1 HTTP proxy, 2 SOCKS proxy
    QString Host;     // at most 255 characters
    int Port = 1080;
    int Version = 0;  // SOCKS version: 0 SOCKS 4, 1 SOCKS 4A, 2 SOCKS 5
    QString UserID;   // empty: no authentication
    QString Password; // scrambled (see ScramblePassword)

    bool operator==(const TDMProxyParams&) const = default;
};
