// SOCKS 4, 4a and 5 messages: building requests and checking answers. Pure
// functions over bytes, so that every answer a proxy can send is checked
// here before anything is read from it.
//
// Answers are proxy results (net_results.h): 0, 19 protocol error (wrong
// version, wrong length, a malformed address), 10 proxy failed (a refusal
// code of SOCKS 4), 20 proxy refused (no acceptable method).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sockaddr_in;

enum { SOCKS4_REPLY_LENGTH = 8, SOCKS5_NAME_MAX = 255, SOCKS5_AUTH_REQUEST_MAX = 129 };

// A CONNECT request of SOCKS 4 (name empty) or 4a (name given; the address
// then is 0.0.0.1); address and port in network order. Empty user ID.
std::vector<uint8_t> Socks4Request(uint32_t address, uint16_t port, const std::string &name);
int Socks4CheckReply(const uint8_t *reply, size_t length);

// The greeting offers "no authentication" and "user name and password".
std::vector<uint8_t> Socks5Greeting();
// 0 with the chosen method (0 or 2), 20 for 0xFF or any other method, 19
// for anything but two bytes of version 5.
int Socks5CheckMethodReply(const uint8_t *reply, size_t length, int *method);
// The user name and password request; empty when it would be longer than
// 129 bytes or either text is longer than 255.
std::vector<uint8_t> Socks5AuthRequest(const std::string &user, const std::string &password);
// 0 accepted, 11 refused, 19 malformed (not two bytes, wrong version).
int Socks5CheckAuthReply(const uint8_t *reply, size_t length);
// A request (1 connect, 3 UDP associate) for a name (when not empty) or an
// address; empty when the name is longer than 255 bytes or holds control
// characters or blanks.
std::vector<uint8_t> Socks5Request(int command, uint32_t address, uint16_t port, const std::string &name);
// How long the reply is, from its first five bytes: 0 with *total set, or
// 19. Then Socks5CheckReply on the whole reply: 0 with the bound address
// (when an IPv4 address; else zero) and port in network order; 10 for a
// refusal code, 19 for a malformed reply.
int Socks5ReplyLength(const uint8_t *head, size_t length, size_t *total);
int Socks5CheckReply(const uint8_t *reply, size_t length, uint32_t *address, uint16_t *port);

// The header of a UDP datagram to the relay.
std::vector<uint8_t> Socks5UdpHeader(uint32_t address, uint16_t port, const std::string &name);
// A datagram from the relay: 0 with the header length, the source address
// and port, and the fragment number; 19 when malformed (too short,
// reserved bytes not zero, an address type other than IPv4).
int Socks5ParseUdpHeader(const uint8_t *datagram, size_t length, size_t *headerLength, uint32_t *address,
                         uint16_t *port, int *fragment);

// Names sent to a proxy: 1 to 255 bytes, no control characters or blanks.
bool SocksNameIsSendable(const std::string &name);
