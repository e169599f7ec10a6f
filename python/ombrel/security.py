"""The PDF standard security handler, revisions 2 to 6.

    d = ombrel.security.read_dictionary('<< /Filter /Standard /V 5 ... >>')
    key, which = ombrel.security.file_key(d, file_id, 'password')
    plain = ombrel.security.decrypt(d, key, 12, 0, data)

A dictionary is given as PDF syntax (str or bytes), as a Python dict of
PDF values (names as '/Name' strings, strings as bytes, nested dicts for
/CF), as a pikepdf Dictionary, or as the EncryptionDictionary this module
returns. Passwords are str (UTF-8 for revisions 5 and 6, Latin-1 for the
older ones) or bytes as the file expects them.
"""

from __future__ import annotations

from . import _ombrel

EncryptionDictionary = _ombrel.EncryptionDictionary
FileKey = _ombrel.FileKey

_KEY_BITS = {2: 40, 3: 128, 4: 128, 5: 256, 6: 256}


def _pdf_value(value) -> str:
    if hasattr(value, "unparse"):  # pikepdf objects, indirect ones as their value
        try:
            text = value.unparse(resolved=True)
        except TypeError:
            text = value.unparse()
        return text.decode("latin-1") if isinstance(text, bytes) else str(text)
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, (bytes, bytearray, memoryview)):
        return "<" + bytes(value).hex() + ">"
    if isinstance(value, str):
        if value.startswith("/"):
            return value
        return "<" + value.encode("latin-1").hex() + ">"
    if isinstance(value, dict):
        return _pdf_dict(value)
    if isinstance(value, (list, tuple)):
        return "[" + " ".join(_pdf_value(v) for v in value) + "]"
    raise TypeError(f"no PDF value for {type(value).__name__}")


def _pdf_dict(mapping) -> str:
    parts = []
    for key, value in mapping.items():
        key = str(key)
        parts.append((key if key.startswith("/") else "/" + key) + " " + _pdf_value(value))
    return "<< " + " ".join(parts) + " >>"


def read_dictionary(dictionary) -> EncryptionDictionary:
    """The encryption dictionary, read and checked; ombrel.Error says what is wrong."""
    if isinstance(dictionary, EncryptionDictionary):
        return dictionary
    if isinstance(dictionary, (bytes, bytearray)):
        text = bytes(dictionary).decode("latin-1")
    elif isinstance(dictionary, str):
        text = dictionary
    elif hasattr(dictionary, "unparse") or isinstance(dictionary, dict):
        text = _pdf_value(dictionary) if not isinstance(dictionary, dict) else _pdf_dict(dictionary)
    elif hasattr(dictionary, "items"):
        text = _pdf_dict(dictionary)
    else:
        raise TypeError("an encryption dictionary is PDF text, a dict or a pikepdf Dictionary")
    return _ombrel.security_read(text)


def _password_bytes(password, revision: int) -> bytes:
    if isinstance(password, str):
        return password.encode("utf-8" if revision >= 5 else "latin-1")
    return bytes(password)


def file_key(dictionary, id, password=b""):
    """(FileKey, 'owner' or 'user') for the password; ombrel.Error if it matches neither.

    `id` is the first element of the file's /ID.
    """
    d = read_dictionary(dictionary)
    return _ombrel.security_file_key(d, bytes(id), _password_bytes(password, d.R))


def decrypt(dictionary, key: FileKey, number: int, generation: int, data, kind: str = "stream") -> bytes:
    """One object's string or stream data, decrypted. kind: 'string', 'stream' or 'embedded_file'."""
    return _ombrel.security_crypt(False, read_dictionary(dictionary), key, number, generation, data, kind)


def encrypt(dictionary, key: FileKey, number: int, generation: int, data, kind: str = "stream") -> bytes:
    """One object's string or stream data, encrypted (AES with a new IV)."""
    return _ombrel.security_crypt(True, read_dictionary(dictionary), key, number, generation, data, kind)


def new_encryption(id, user_password="", owner_password="", revision: int = 6,
                   key_bits: int | None = None, permissions: int = -4,
                   encrypt_metadata: bool = True):
    """(EncryptionDictionary, FileKey) of a new encryption for revision 2, 3, 4 or 6.

    str(dictionary) is its PDF syntax. An empty owner password takes the user password.
    """
    if key_bits is None:
        key_bits = _KEY_BITS.get(revision, 256)
    user = _password_bytes(user_password, revision).decode("latin-1") if revision < 5 else (
        user_password if isinstance(user_password, str) else bytes(user_password).decode("utf-8"))
    owner = _password_bytes(owner_password, revision).decode("latin-1") if revision < 5 else (
        owner_password if isinstance(owner_password, str) else bytes(owner_password).decode("utf-8"))
    return _ombrel.security_new(bytes(id), user, owner, revision, key_bits,
                                permissions & 0xFFFFFFFF, encrypt_metadata)
