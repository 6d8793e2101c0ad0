// The two fixed values of the stored-password scrambler. Every program that
// reads or writes appsrv.ini, connection files or reg.ini (qzcmgr, qzctl, the
// session engine) must use these same values: changing either makes every
// stored password unreadable, so they are part of the file format and never
// change. They are not a secret: the scrambler only keeps passwords from being
// read at a glance, the files' 0600 mode is what protects them.
#pragma once

enum : unsigned char {
    // Combined (OR) with the key byte to scramble the first byte.
    PASSWORD_SCRAMBLE_MASK = 0xA5,
    // The key byte used when the clock's low byte is zero; must not be zero.
    PASSWORD_SCRAMBLE_FALLBACK_KEY = 0x3C,
};
