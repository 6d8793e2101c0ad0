// The request documents of the agent's exchanges, on one line, written with
// the XML writer after a size query.
#include "agent/agent_config.h"
#include "agent/agent_protocol.h"
#include "agent/xml_writer.h"

#include <cstring>

extern "C" {
// Indexed by Credentials::passwordEncoding through Name(), so the order is part of the format: 2
// writes encoding="rsa56". An index outside 0 to 3 writes entry 0. The length is repeated as a
// literal 4 wherever the table is used.
const char *const Orvex_PasswordType[4] = {"cleartext", "vlm1", "rsa56", "rsa128"};
const char *const Orvex_DomainType[3] = {"NT", "UNIX", "NDS"};
}

// These lists hold NUL-separated items and end with an empty one: the written \0 closes the last
// item, the literal's own NUL is the empty item. A new item that begins with an octal digit would
// be swallowed by the \0 escape before it.
const char kOrvexDesiredDetails[] = "all\0";
const char kOrvexServerTypes[] = "x\0win32\0";
const char kOrvexClientTypes[] = "yra30\0content\0";

namespace {

// The size functions and the writers use the same doctype constant, so the header measured is the
// header written.
const char kOrvexDoctype[] = "OrvexProtocol SYSTEM \"Orvex.dtd\"";
const char kResourceDoctype[] = "LMAgentResourceRequest SYSTEM \"Orvex.dtd\"";

// Sizes without the NUL.
size_t OpenSize(const char *name) { return std::strlen(name) + 2; }
// "</" and ">" add three characters to the name, "<" and ">" in OpenSize add two. "Scope" takes 7
// to open and 8 to close.
size_t CloseSize(const char *name) { return std::strlen(name) + 3; }
// The counterpart of Element(). Attributes are not included, so callers add
// XML_Write_Size_Attribute for each one they write.
size_t ElementSize(const char *name, const char *text) {
    return OpenSize(name) + XML_Write_Size_Text(text, 0) + CloseSize(name);
}
size_t HeaderSize(const char *doctype) {
    XmlHeaderOptions h{1, doctype};
    return XML_Write_Size_XMLHeader(&h);
}

// Like the other write steps, takes the current end of the document and returns the new one, which
// must be passed on to the next step. Null or empty text still gives the open and close tags.
char *Element(char *p, const char *name, const char *text) {
    p = XML_Write_AddOpenTag(p, name, 0);
    if (text && *text) p = XML_Write_AddText(p, text, 0);
    return XML_Write_AddCloseTag(p, name, 0);
}

const char *Name(const char *const *table, int count, int index) {
    return index >= 0 && index < count ? table[index] : table[0];
}

// Adds up fn(item) over a list that ends with an empty item; a null list gives 0. For "x\0win32\0"
// fn sees "x" and "win32", then the empty item stops the loop. A list without that closing empty
// item would be read past its end.
template <typename Fn> size_t EachText(const char *list, Fn fn) {
    size_t n = 0;
    for (const char *p = list; p && *p; p += std::strlen(p) + 1) n += fn(p);
    return n;
}

// Must write no more than Crediental_calculateBuffersize counts, so change the two together. The
// anonymous flag wins over any name, password or domain that is also set.
char *WriteCredentials(char *p, const Credentials *c) {
    p = XML_Write_AddOpenTag(p, "Credentials", 0);
    if (c->anonymous) {
        p = XML_Write_AddEmptyTag(p, "AnonymousUser", 0);
    } else {
        if (c->userName) p = Element(p, "UserName", c->userName);
        // Null leaves the element out; an empty password still writes Password with its encoding.
        // Domain below follows the same rule.
        if (c->password) {
            p = XML_Write_AddOpenTag(p, "Password", 0);
            // The attribute belongs to the tag just opened, so it has to be added before any text.
            p = XML_Write_AddAttribute(p, "encoding", Name(Orvex_PasswordType, 4, c->passwordEncoding));
            if (*c->password) p = XML_Write_AddText(p, c->password, 0);
            p = XML_Write_AddCloseTag(p, "Password", 0);
        }
        if (c->domain) {
            p = XML_Write_AddOpenTag(p, "Domain", 0);
            p = XML_Write_AddAttribute(p, "type", Name(Orvex_DomainType, 3, c->domainType));
            if (*c->domain) p = XML_Write_AddText(p, c->domain, 0);
            p = XML_Write_AddCloseTag(p, "Domain", 0);
        }
    }
    return XML_Write_AddCloseTag(p, "Credentials", 0);
}

// The common frame of the two writers: size query, then the write.
template <typename Write> int Finish(size_t bound, char *buffer, size_t *size, Write write) {
    if (!size) return 1;
    if (!buffer || *size < bound) {
        *size = bound;
        return 1;
    }
    // The document starts as an empty string, so the first step has an end to write at.
    buffer[0] = '\0';
    char *end = write(buffer);
    *size = static_cast<size_t>(end - buffer) + 1;
    return 0;
}

} // namespace

extern "C" {

// Without a NUL, because the result is added into larger sums. Anonymous credentials come to 43:
// 13 and 14 for the Credentials tags and 16 for the empty AnonymousUser tag.
size_t Crediental_calculateBuffersize(const Credentials *c) {
    if (!c) return 0;
    size_t n = OpenSize("Credentials") + CloseSize("Credentials");
    if (c->anonymous) return n + std::strlen("AnonymousUser") + 3;
    if (c->userName) n += ElementSize("UserName", c->userName);
    if (c->password)
        n += ElementSize("Password", c->password) +
             XML_Write_Size_Attribute("encoding", Name(Orvex_PasswordType, 4, c->passwordEncoding));
    if (c->domain)
        n += ElementSize("Domain", c->domain) + XML_Write_Size_Attribute("type", Name(Orvex_DomainType, 3, c->domainType));
    return n;
}

// Counts the same elements, under the same conditions, as the lambda in Orvex_makeRequestApp. An
// element added to only one of them makes the bound wrong, and Finish relies on it alone. The
// final + 1 is the NUL.
size_t RequestApp_calculateBuffersize(const AppEnumRequest *r) {
    if (!r) return 0;
    size_t n = HeaderSize(kOrvexDoctype) + OpenSize("OrvexProtocol") + XML_Write_Size_Attribute("version", "4.1") +
               OpenSize("RequestAppData");
    // An empty tag takes "<", "/>" and the name, hence the 3.
    n += std::strlen("Scope") + 3 + XML_Write_Size_Attribute("traverse", "onelevel") +
         XML_Write_Size_Attribute("type", "LMFolder");
    n += EachText(r->desiredDetails, [](const char *t) { return ElementSize("DesiredDetails", t); });
    n += EachText(r->serverTypes, [](const char *t) { return ElementSize("ServerType", t); });
    n += EachText(r->clientTypes, [](const char *t) { return ElementSize("ClientType", t); });
    n += Crediental_calculateBuffersize(&r->credentials);
    if (r->clientName) n += ElementSize("ClientName", r->clientName);
    if (r->clientAddress) n += ElementSize("ClientAddress", r->clientAddress);
    return n + CloseSize("RequestAppData") + CloseSize("OrvexProtocol") + 1;
}

// A null request returns 1 and leaves *size untouched, unlike a size query.
int Orvex_makeRequestApp(const AppEnumRequest *r, char *buffer, size_t *size) {
    if (!r) return 1;
    return Finish(RequestApp_calculateBuffersize(r), buffer, size, [r](char *p) {
        XmlHeaderOptions h{1, kOrvexDoctype};
        p = XML_Write_XMLHeader(p, &h);
        p = XML_Write_AddOpenTag(p, "OrvexProtocol", 0);
        p = XML_Write_AddAttribute(p, "version", "4.1");
        p = XML_Write_AddOpenTag(p, "RequestAppData", 0);
        p = XML_Write_AddEmptyTag(p, "Scope", 0);
        // Scope is already closed as an empty tag, so its attributes need the variant for empty
        // tags.
        p = XML_Write_AddAttributeToEmpty(p, "traverse", "onelevel");
        p = XML_Write_AddAttributeToEmpty(p, "type", "LMFolder");
        // The same walk as EachText, written out because p has to be carried from one item to the
        // next.
        for (const char *t = r->desiredDetails; t && *t; t += std::strlen(t) + 1) p = Element(p, "DesiredDetails", t);
        for (const char *t = r->serverTypes; t && *t; t += std::strlen(t) + 1) p = Element(p, "ServerType", t);
        for (const char *t = r->clientTypes; t && *t; t += std::strlen(t) + 1) p = Element(p, "ClientType", t);
        p = WriteCredentials(p, &r->credentials);
        if (r->clientName) p = Element(p, "ClientName", r->clientName);
        if (r->clientAddress) p = Element(p, "ClientAddress", r->clientAddress);
        p = XML_Write_AddCloseTag(p, "RequestAppData", 0);
        return XML_Write_AddCloseTag(p, "OrvexProtocol", 0);
    });
}

// Bound for DPReqest_generateResRequest. Resource, Credentials and ClientName are counted in every
// request, the rest only when their pointer is set.
size_t DPReqest_calculateBuffersize(const ResourceRequest *r) {
    if (!r) return 0;
    size_t n = HeaderSize(kResourceDoctype) + OpenSize("LMAgentResourceRequest") +
               CloseSize("LMAgentResourceRequest");
    n += ElementSize("Resource", r->resourceName);
    n += Crediental_calculateBuffersize(&r->credentials);
    n += ElementSize("ClientName", r->clientName);
    if (r->clientAddress) n += ElementSize("ClientAddress", r->clientAddress);
    if (r->logonMethod) n += ElementSize("LogonMethod", r->logonMethod);
    if (r->yraOptions) n += YRAOptions_calculateBuffersize(r->yraOptions);
    if (r->hostId) n += ElementSize("HostId", r->hostId) + XML_Write_Size_Attribute("type", "omx-host-id");
    if (r->sessionId) n += ElementSize("SessionId", r->sessionId);
    // Plain strlen, since the writer copies this text raw and puts no tags of its own around it.
    if (r->serverPreference) n += std::strlen(r->serverPreference);
    return n + 1;
}

int DPReqest_generateResRequest(const ResourceRequest *r, char *buffer, size_t *size) {
    if (!r) return 1;
    return Finish(DPReqest_calculateBuffersize(r), buffer, size, [r](char *p) {
        XmlHeaderOptions h{1, kResourceDoctype};
        p = XML_Write_XMLHeader(p, &h);
        p = XML_Write_AddOpenTag(p, "LMAgentResourceRequest", 0);
        p = Element(p, "Resource", r->resourceName);
        p = WriteCredentials(p, &r->credentials);
        p = Element(p, "ClientName", r->clientName);
        if (r->clientAddress) p = Element(p, "ClientAddress", r->clientAddress);
        if (r->logonMethod) p = Element(p, "LogonMethod", r->logonMethod);
        if (r->yraOptions) {
            // In and out: the space offered, with one more for a NUL, then the amount by which p
            // moves on. If the call fails p stays, and the next element is written from the same
            // place.
            size_t room = YRAOptions_calculateBuffersize(r->yraOptions) + 1;
            if (YRAOptions_writeValueData(r->yraOptions, p, &room) == 0) p += room;
        }
        if (r->hostId) {
            // Written out instead of through Element(), which has no place for the type attribute.
            p = XML_Write_AddOpenTag(p, "HostId", 0);
            p = XML_Write_AddAttribute(p, "type", "omx-host-id");
            p = XML_Write_AddText(p, r->hostId, 0);
            p = XML_Write_AddCloseTag(p, "HostId", 0);
        }
        if (r->sessionId) p = Element(p, "SessionId", r->sessionId);
        // The server's own element goes back to it as it was issued.
        if (r->serverPreference) p = XML_Write_AddRaw(p, r->serverPreference, 0);
        return XML_Write_AddCloseTag(p, "LMAgentResourceRequest", 0);
    });
}

size_t ReconnectSession_calculateBuffersize(const ReconnectRequest *r) {
    if (!r) return 0;
    size_t n = HeaderSize(kOrvexDoctype) + OpenSize("OrvexProtocol") + XML_Write_Size_Attribute("version", "4.1") +
               OpenSize("RequestReconnectSessionData");
    n += Crediental_calculateBuffersize(&r->credentials);
    n += ElementSize("ClientName", r->clientName) + ElementSize("ServerType", r->serverType) +
         ElementSize("ClientType", r->clientType);
    // The flags are independent: both set give two SessionType elements, none set gives none.
    if (r->reconnectDisconnected) n += ElementSize("SessionType", "disconnected");
    if (r->reconnectActive) n += ElementSize("SessionType", "active");
    return n + CloseSize("RequestReconnectSessionData") + CloseSize("OrvexProtocol") + 1;
}

// Same frame as the application request, with Credentials first and the SessionType elements last,
// "disconnected" before "active".
int Orvex_makeRequestReconnectSession(const ReconnectRequest *r, char *buffer, size_t *size) {
    if (!r) return 1;
    return Finish(ReconnectSession_calculateBuffersize(r), buffer, size, [r](char *p) {
        XmlHeaderOptions h{1, kOrvexDoctype};
        p = XML_Write_XMLHeader(p, &h);
        p = XML_Write_AddOpenTag(p, "OrvexProtocol", 0);
        p = XML_Write_AddAttribute(p, "version", "4.1");
        p = XML_Write_AddOpenTag(p, "RequestReconnectSessionData", 0);
        p = WriteCredentials(p, &r->credentials);
        p = Element(p, "ClientName", r->clientName);
        p = Element(p, "ServerType", r->serverType);
        p = Element(p, "ClientType", r->clientType);
        if (r->reconnectDisconnected) p = Element(p, "SessionType", "disconnected");
        if (r->reconnectActive) p = Element(p, "SessionType", "active");
        p = XML_Write_AddCloseTag(p, "RequestReconnectSessionData", 0);
        return XML_Write_AddCloseTag(p, "OrvexProtocol", 0);
    });
}

} // extern "C"
