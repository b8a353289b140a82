#!/usr/bin/env python3
"""Writes the packet fixtures of this folder, byte by byte from the packet
format, without any of the system's own code: headers, checksums, CRCs and
trailers are assembled here, and the LZHUF items hold "-lh1-" streams packed
by the Java LHA library of jlha-utils (another encoder than ours).

Usage: tests/archive/data/make_packets.py [OUTPUT_DIR]   (default: this folder)
Needs python3, a JDK with /usr/share/java/jlha.jar and jlha (scripts/deps.sh).

The packets:
  STORED.TVO   two "-tv0-" items; their strings have stale bytes behind their
               lengths (a reader must not show them), names of 8 and 12
               characters, code page 437 texts
  JLHA.TVO     two "-tv1-" items packed by jlha: a short snippet, and one
               of 40,000 bytes (ten 4096-byte blocks, past the first halving
               of the Huffman counts)
  OFFSET.TVO   100 bytes of other data before the first header
  BADCRC.TVO   as JLHA.TVO, one byte of the second item's packed data changed
  BADHEAD.TVO  three items; one character of the second header's subject
               changed without fixing its checksum
  LHA.TVO      no packet: an ordinary LHA archive of one text file, made by
               jlha (-lh5-, header level 1), under a packet's name

Beside each packet, NAME.list and NAME.test hold the expected runs of
`tvo list` and `tvo test` (their sizes, dates and keys are those this script
prints); tests/archive/packet_data_e2e.cpp compares them. After a change
here, run the script, check what it prints against those files, and commit
the packets with them.
"""

import calendar
import os
import struct
import subprocess
import sys
import tempfile

JLHA_JAR = "/usr/share/java/jlha.jar"

# Packs each input file into OUTPUT.lh1 as the library's "-lh1-" encoder does.
LH1_PACKER = r"""
import java.nio.file.*;
import java.util.Properties;
import jp.gr.java_conf.dangan.util.lha.CompressMethod;
public class Lh1Pack {
  public static void main(String[] args) throws Exception {
    for (String name : args) {
      byte[] data = Files.readAllBytes(Paths.get(name));
      java.io.ByteArrayOutputStream packed = new java.io.ByteArrayOutputStream();
      java.io.OutputStream out = CompressMethod.connectEncoder(packed, CompressMethod.LH1, new Properties());
      out.write(data);
      out.close();
      Files.write(Paths.get(name + ".lh1"), packed.toByteArray());
    }
  }
}
"""


def crc16_arc(data):
    """CRC-16/ARC, bit by bit: reflected polynomial 0xA001, initial 0."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def crc32_jam(data):
    """CRC-32/JAMCRC, bit by bit: reflected 0xEDB88320, initial all ones, no final inversion."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xEDB88320 if crc & 1 else crc >> 1
    return crc


def short_string(text, capacity, behind=b""):
    """A length byte, the text, then `behind` (stale bytes) or zeros up to `capacity`."""
    assert len(text) <= capacity
    rest = (behind + bytes(capacity))[: capacity - len(text)]
    return bytes([len(text)]) + text + rest


def dos_time(hour, minute, second):
    return (hour << 11) | (minute << 5) | (second // 2)


def dos_date(year, month, day):
    return ((year - 1980) << 9) | (month << 5) | day


def cp437(text):
    return text.encode("cp437")


class Item:
    def __init__(self, name, text, packet, subject, sender, keywords, stamp, method=b"-tv0-",
                 behind=b""):
        self.name = cp437(name)
        self.text = cp437(text) + b"\x1a"  # snippet texts end with the end-of-text byte
        self.packet = cp437(packet)
        self.subject = cp437(subject)
        self.sender = cp437(sender)
        self.keywords = cp437(keywords)
        self.stamp = stamp  # (year, month, day, hour, minute, second)
        self.method = method
        self.behind = behind
        self.packed = self.text if method == b"-tv0-" else None

    def header(self):
        year, month, day, hour, minute, second = self.stamp
        body = self.method
        body += struct.pack("<iiHHBB", len(self.packed), len(self.text),
                            dos_time(hour, minute, second), dos_date(year, month, day), 0x20, 0)
        body += struct.pack("<I", crc32_jam(self.text))
        body += short_string(self.packet, 12, self.behind)
        body += short_string(self.subject, 40, self.behind)
        body += short_string(self.sender, 35, self.behind)
        body += short_string(self.keywords, 70, self.behind)
        body += bytes([len(self.name)]) + self.name
        body += struct.pack("<H", crc16_arc(self.text))
        assert len(body) == 187 + len(self.name)
        return bytes([len(body), sum(body) & 0xFF]) + body


# Any 57 characters that hold the maker word; not the banner our own writer uses.
BANNER = b"Snippet packet assembled by hand, MERVOL format, no tool."


def trailer(title, count):
    assert len(BANNER) == 57
    return short_string(BANNER, 60) + short_string(cp437(title), 65) + struct.pack("<H", count)


def packet(items, title, before=b""):
    out = bytearray(before)
    for item in items:
        out += item.header() + item.packed
    out += b"\x00"  # the EndMarker
    out += trailer(title, len(items))
    return bytes(out)


def pack_lh1(items):
    """Fills the packed bytes of the "-tv1-" items with jlha's -lh1- streams."""
    todo = [item for item in items if item.packed is None]
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "Lh1Pack.java"), "w") as f:
            f.write(LH1_PACKER)
        names = []
        for n, item in enumerate(todo):
            names.append(os.path.join(work, "in%d" % n))
            with open(names[-1], "wb") as f:
                f.write(item.text)
        subprocess.run(["java", "-cp", JLHA_JAR, os.path.join(work, "Lh1Pack.java")] + names,
                       check=True)
        for item, name in zip(todo, names):
            with open(name + ".lh1", "rb") as f:
                item.packed = f.read()


def lha_archive(name, text, stamp):
    """An LHA archive of one file, as the jlha tool writes it: -lh5-, header
    level 1. The file's time is set and read in UTC, so the bytes come out the
    same everywhere."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, name), "w", newline="") as f:
            f.write(text)
        seconds = calendar.timegm(stamp + (0, 0, 0))
        os.utime(os.path.join(work, name), (seconds, seconds))
        subprocess.run(["jlha", "ao5q0", "out.lzh", name], cwd=work, check=True,
                       env=dict(os.environ, TZ="UTC"), stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "out.lzh"), "rb") as f:
            return f.read()


class Lcg:
    """A small fixed random sequence, so that the fixtures come out the same every time."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % bound


def table_snippet(size):
    """A Pascal unit with a long table of random printable characters: nearly
    every byte is a literal, so the stream passes the first halving of the
    Huffman counts; followed by source text that packs into matches."""
    head = ("{ A lookup table packed as text }\r\nunit Table;\r\ninterface\r\n"
            "const Data: array[0..%d] of string[64] = (\r\n")
    rng = Lcg(1995)
    rows = []
    while len(head) + 66 * len(rows) < size - 4000:
        rows.append("".join(chr(33 + rng.next(94)) for _ in range(64)).replace("'", "+"))
    text = head % len(rows) + "".join("  '%s',\r\n" % row for row in rows)
    text += "  '');\r\nimplementation\r\n"
    n = 0
    while len(text) < size - 1:
        text += "procedure Step%d; begin Inc(Count, %d) end;\r\n" % (n, n % 17)
        n += 1
    return text[: size - 1]  # the end-of-text byte makes up the size


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    stamp = (1994, 11, 27, 10, 30, 0)

    clear = Item("0001.PAS", "{ Clear the screen }\r\nuses Crt;\r\nbegin\r\n  ClrScr;\r\nend.\r\n",
                 "CRT.TVO", "Clear the screen", "Ann Author", "CRT CLRSCR", stamp)
    shadow = Item("SHADOW12.PAS",
                  "{ Fen\u00eatre \u2592 shadow }\r\nuses Crt;\r\nbegin\r\n  Window(2, 2, 40, 10);\r\n"
                  "  TextAttr := $07;\r\nend.\r\n",
                  "CRT.TVO", "Fen\u00eatre with a \u2592 shadow", "Jos\u00e9 M\u00fcller",
                  "CRT WINDOW SHADOW", (1995, 2, 14, 23, 59, 58),
                  behind=b"left over from a longer text \xb1\xb1\xb1 " * 3)
    stored = [clear, shadow]

    small = Item("0001.PAS",
                 "{ Free space of a drive }\r\nuses Dos;\r\nbegin\r\n"
                 "  WriteLn('Free: ', DiskFree(0), ' bytes');\r\n"
                 "  WriteLn('Size: ', DiskSize(0), ' bytes');\r\nend.\r\n",
                 "DOS.TVO", "Free space of a drive", "Ann Author", "DOS DISKFREE", stamp,
                 method=b"-tv1-")
    table = Item("0002.PAS", table_snippet(40000), "CRC.TVO", "A lookup table packed as text",
                 "Bob Builder", "TABLE", stamp, method=b"-tv1-")
    lh1 = [small, table]
    pack_lh1(lh1)

    offset_item = Item("0001.PAS", "{ After a stub }\r\nbegin end.\r\n", "CRT.TVO",
                       "An item behind other data", "Ann Author", "OFFSET", stamp)
    # No "-t" with a "-" three bytes on in here: the scan would take it for a method id.
    stub = cp437("This file starts with one hundred bytes that are not a packet header. ")
    stub = (stub + bytes(range(1, 40)))[:100]

    bad_crc = bytearray(packet(lh1, "TAVO FILES AFTER : 11/27/94"))
    second_data = len(small.header()) + len(small.packed) + len(table.header())
    bad_crc[second_data + 1000] ^= 0x10

    three = [Item("%04d.PAS" % n, "{ Snippet %d }\r\nbegin end.\r\n" % n, "DOS.TVO",
                  "Snippet number %d" % n, "Ann Author", "", stamp) for n in (1, 2, 3)]
    bad_head = bytearray(packet(three, "DOS SNIPPETS"))
    second_header = len(three[0].header()) + len(three[0].packed)
    bad_head[second_header + 38 + 1] ^= 0x20  # "Snippet" becomes "snippet"; byte 1 stays

    files = {
        "STORED.TVO": packet(stored, "CRT SNIPPETS, STORED"),
        "JLHA.TVO": packet(lh1, "TAVO FILES AFTER : 11/27/94"),
        "OFFSET.TVO": packet([offset_item], "AFTER A STUB", before=stub),
        "BADCRC.TVO": bytes(bad_crc),
        "BADHEAD.TVO": bytes(bad_head),
        "LHA.TVO": lha_archive("TABLE.PAS", table_snippet(4000), stamp),
    }
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    for item in stored + lh1 + [offset_item] + three:
        print("%-12s %s %8d %8d %08X %04X" % (item.name.decode("cp437"), item.method.decode(),
                                             len(item.packed), len(item.text), crc32_jam(item.text),
                                             crc16_arc(item.text)))


if __name__ == "__main__":
    main()
