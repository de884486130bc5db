"""ZIP writer with WinZip AES-256 (AE-2) entries, byte-for-byte reproducible.

Every file is deflated and then encrypted: PBKDF2-HMAC-SHA1 (1000 rounds) over a 16-byte
salt gives the AES key, the HMAC key and a 2-byte password verifier; the data is AES-CTR
with a little-endian counter starting at 1, followed by the first 10 bytes of HMAC-SHA1 of
the ciphertext.  The salt comes from a hash of the entry's name and content so that the
same input gives the same archive; timestamps are fixed."""
import hashlib
import hmac
import struct
import zlib

import numpy as np
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

DOS_TIME = 0
DOS_DATE = (2020 - 1980) << 9 | 1 << 5 | 1  # 2020-01-01 00:00


def _keystream_xor(key, data):
    nblocks = (len(data) + 15) // 16
    ctr = np.zeros((nblocks, 16), dtype=np.uint8)
    counters = np.arange(1, nblocks + 1, dtype="<u8")
    ctr[:, :8] = counters.view(np.uint8).reshape(-1, 8)
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    ks = np.frombuffer(enc.update(ctr.tobytes()) + enc.finalize(), dtype=np.uint8)[:len(data)]
    return (np.frombuffer(data, dtype=np.uint8) ^ ks).tobytes()


def aes_encrypt(password, salt, plain):
    km = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 32 * 2 + 2)
    ekey, hkey, verifier = km[:32], km[32:64], km[64:]
    cipher = _keystream_xor(ekey, plain)
    mac = hmac.new(hkey, cipher, hashlib.sha1).digest()[:10]
    return salt + verifier + cipher + mac


class AesZip:
    def __init__(self, password):
        self.password = password.encode("utf-8")
        self.entries = []  # (name, local header offset, central record fields)
        self.out = bytearray()

    def add_dir(self, name):
        if not name.endswith("/"):
            name += "/"
        nb = name.encode("utf-8")
        off = len(self.out)
        self.out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x0800, 0, DOS_TIME, DOS_DATE,
                                0, 0, 0, len(nb), 0) + nb
        self.entries.append(dict(name=nb, off=off, ver=20, flags=0x0800, method=0, crc=0, csize=0,
                                 usize=0, extra=b"", attr=(0o40755 << 16) | 0x10))

    def add_file(self, name, data):
        nb = name.encode("utf-8")
        salt = hashlib.sha256(b"sorvik-aes-salt\0" + nb + b"\0" + hashlib.sha256(data).digest()).digest()[:16]
        co = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
        comp = co.compress(data) + co.flush()
        payload = aes_encrypt(self.password, salt, comp)
        # AE-2, strength 3 = AES-256, real method 8 = deflate
        crc = zlib.crc32(data) & 0xFFFFFFFF
        extra = struct.pack("<HHH2sBH", 0x9901, 7, 2, b"AE", 3, 8)
        flags = 0x0001 | 0x0800
        off = len(self.out)
        self.out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 51, flags, 99, DOS_TIME, DOS_DATE,
                                crc, len(payload), len(data), len(nb), len(extra)) + nb + extra
        self.out += payload
        self.entries.append(dict(name=nb, off=off, ver=51, flags=flags, method=99, crc=crc,
                                 csize=len(payload), usize=len(data), extra=extra,
                                 attr=(0o100644 << 16)))

    def finish(self):
        cd_off = len(self.out)
        cd = bytearray()
        for e in self.entries:
            cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 63, e["ver"], e["flags"],
                              e["method"], DOS_TIME, DOS_DATE, e["crc"], e["csize"], e["usize"],
                              len(e["name"]), len(e["extra"]), 0, 0, 0, e["attr"], e["off"])
            cd += e["name"] + e["extra"]
        self.out += cd
        self.out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(self.entries), len(self.entries),
                                len(cd), cd_off, 0)
        return bytes(self.out)
