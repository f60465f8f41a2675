#pragma once

namespace db {

// Every page the engine reads it checks and decrypts, and every page it
// writes it encrypts and signs: AES-256 in CBC mode with a fresh random IV,
// and an HMAC-SHA1 over the page, its IV and its number. Where the engine
// does this through OpenSSL 3, it sets up each step from nothing for every
// page (looking the algorithms up, hashing the HMAC key, scheduling the AES
// key, locking for the random bytes), which costs more than the arithmetic
// itself. This hands the engine the same steps done with the work of each
// key kept from one page to the next, for each connection's keys, and random
// bytes drawn a page's worth at a time: the bytes of every page stay exactly
// the engine's own, so files read and write the same in any other program.
//
// Called before a connection is given its password; the first call sets it
// up, the others cost nothing. Where the engine is built on another crypto
// library, or is a version whose insides this does not know, the engine's
// own steps stay.
void preparePageCipher();

// Whether the pages of connections opened from now on go through the steps
// above rather than the engine's own.
bool pageCipherPrepared();

} // namespace db
