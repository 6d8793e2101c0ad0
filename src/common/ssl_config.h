// The SSL configuration of one connection, as read from its settings and
// handed to the socket chain. The CA name list is owned by the record
// (released by whoever filled it).
#pragma once

#include <cstdint>

extern "C" {

struct SSLconfig {
    int32_t useSSL;            // 1 = yes
    char relayHost[4096];      // "*" = the destination runs the relay
    uint16_t relayPort;
    char commonName[4096];
    int32_t cipherSuite;       // 0 COM, 1 GOV, 2 ALL
    int32_t protocolVersion;   // 1 ssl, 2 tls, 3 detect
    uint16_t caCount;
    char **caNames;            // caCount texts of up to 256 bytes, or null
    char userName[4096];
    char password[4096];
    int32_t revocationPolicy;
};

} // extern "C"
