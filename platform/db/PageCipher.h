#pragma once

namespace db {

// Every page the engine reads it checks and decrypts, and every page it
// writes it encrypts and signs: AES-256 in CBC mode with a fresh random IV,
// and an HMAC-SHA1 over the page, its IV and its number. The engine sets up
// each step from nothing for every page: through OpenSSL 3 (Debian's build)
// it looks the algorithms up, hashes the HMAC key, schedules the AES key and
// locks for the random bytes; through libtomcrypt (the Windows build) it does
// the same and AES in software besides. That costs more than the arithmetic
// itself. This hands the engine the same steps done with the work of each
// key kept from one page to the next, for each connection's keys, and random
// bytes drawn a page's worth at a time, through OpenSSL on Linux and Windows'
// own crypto (CNG) on Windows: the bytes of every page stay exactly the
// engine's own, so files read and write the same in any other program.
//
// Called before a connection is given its password; the first call sets it
// up, the others cost nothing. Where the engine is a version whose insides
// this does not know, or its library is not the one expected, or the steps
// here do not give the engine's own results on a page of known bytes, the
// engine's own steps stay.
void preparePageCipher();

// Whether the pages of connections opened from now on go through the steps
// above rather than the engine's own.
bool pageCipherPrepared();

} // namespace db
