#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the messages and files
that the tests use. The seeds are kept in the repository; run this by hand
after changing it (python3 fuzz/make_seeds.py) and commit what it writes.
Files in corpus/<target>/ whose names start with "regress-" are regression
inputs kept by hand and are left alone."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def write_corpus(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if not name.startswith("regress-"):
            os.remove(os.path.join(folder, name))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes(data))


# ------------------------------------------------------------ midi_input
# Layout (see fuzz/midi_input.cpp): options byte, transport byte, the
# automation byte and its three trigger bytes, then operations: 00..3F quarter frame with the next byte as data, 40..7F a raw
# message of (c & 3F) bytes, 80..BF F0 7F and (c & 3F) bytes, C0..FF the
# Message event (bit 5: TransportState = c & 0F first).

DEBUG_ALL = 0x1F     # debug mode, every trace box
QUIET = 0x00
EVENT = 0xC0
NO_AUTOMATION = [0x00, 0x00, 0x00, 0x00]


def head(options, transport, automation=NO_AUTOMATION):
    return [options, transport] + automation


def pieces(h, m, s, f, rate=3):
    return [0x00 | (f & 15), 0x10 | (f >> 4), 0x20 | (s & 15), 0x30 | (s >> 4),
            0x40 | (m & 15), 0x50 | (m >> 4), 0x60 | (h & 15), 0x70 | (rate << 1) | (h >> 4)]


def qf(d):
    return [0x00, d]


def raw(msg):
    assert len(msg) < 64
    return [0x40 | len(msg)] + list(msg)


def sysex(msg):
    """msg starts with F0 7F."""
    assert msg[:2] == [0xF0, 0x7F] and len(msg) - 2 < 64
    return [0x80 | (len(msg) - 2)] + msg[2:]


def track_report(dev, n, mask, data):
    return [0xF0, 0x7F, dev, 0x06, 0x41, 0x04, 0x4F, n, mask, data, 0xF7]


def full_frame(hr, mn, sc, fr, dev=0x7F):
    return [0xF0, 0x7F, dev, 0x01, 0x01, hr, mn, sc, fr, 0xF7]


def each_event(ops):
    out = []
    for op in ops:
        out += op + [EVENT]
    return out


def time_stream(times):
    return [qf(d) for t in times for d in pieces(*t)]


midi_input = {
    "qf-01020304-one-event": head(QUIET, 0x00) + sum(time_stream([(1, 2, 3, 4)]), []) + [EVENT],
    "qf-01020304-then-06-each-event": head(DEBUG_ALL, 0x00) + each_event(time_stream([(1, 2, 3, 4), (1, 2, 3, 6)])),
    "qf-minute-carry": head(QUIET, 0x01) + each_event(time_stream([(0, 59, 59, 28), (1, 0, 0, 0)])),
    "qf-last-frame-of-day": head(DEBUG_ALL, 0x00) + each_event(time_stream([(23, 59, 59, 29)])),
    "qf-25fps": head(QUIET, 0x00) + each_event(time_stream([(0, 0, 10, 24, 1)])),
    "qf-seven-pieces": head(QUIET, 0x00) + each_event(time_stream([(2, 3, 4, 5)])[1:]),
    "full-frames": head(DEBUG_ALL, 0x00) + each_event([
        sysex(full_frame(0x61, 2, 3, 4)), sysex(full_frame(0x7F, 0x7F, 0x3C, 0x1E)),
        sysex(full_frame(0x17, 0x3B, 0x3B, 0x1D, dev=0x05)),
        sysex([0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x00, 0x10, 0x00]),
        sysex([0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x00, 0xF7]),
        sysex([0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0xF7]),
        raw([0xF0, 0x7E, 0x7F, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF7])]),
    "rewind-onto-zero": head(QUIET, 0x02) + each_event([sysex(full_frame(0, 0, 0, 0))]),
    "track-reports": head(QUIET, 0x00) + each_event([
        sysex(track_report(0x00, 0x00, 0x20, 0x7F)), sysex(track_report(0x00, 0x00, 0x40, 0x00)),
        sysex(track_report(0x00, 0x04, 0x01, 0x00)), sysex(track_report(0x00, 0x00, 0x04, 0x01)),
        sysex(track_report(0x00, 0x04, 0x40, 0x00)), sysex(track_report(0x00, 0x02, 0x00, 0x01)),
        sysex(track_report(0x00, 0x02, 0x03, 0x01)), sysex(track_report(0x55, 0x01, 0x01, 0x01)),
        sysex(track_report(0x00, 0x01, 0x04, 0x02)), sysex(track_report(0x02, 0x00, 0x20, 0x01)),
        sysex([0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x01, 0x08, 0x00, 0x11, 0x22, 0xF7])]),
    "nine-byte-report-and-lone-f1": head(QUIET, 0x00) + each_event([
        sysex([0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20]), raw([0xF1])]),
    "error-in-a-burst": head(DEBUG_ALL, 0x00)
        + sysex(track_report(0, 0x00, 0x40, 1)) + sysex([0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20])
        + sysex(track_report(0, 0x01, 0x01, 1)) + qf(0x04) + [EVENT]
        + sysex(track_report(0, 0x01, 0x02, 1)) + [EVENT],
    "playing-at-every-phase": head(QUIET, 0x31) + each_event(time_stream([(0, 0, 1, 0)]))
        + [0xE0] + sum(time_stream([(0, 0, 1, 2)]), []) + [EVENT],
    # Playing at phase 3, "in" and "out" armed and waiting for the punch-in
    # at 00:00:01.00, the punch-out at 00:00:01.10; the Misc box traces them.
    "auto-punch-in-and-out": head(0x09, 0x31, [0x0B, 0x10, 0x1A, 0x00])
        + each_event(time_stream([(0, 0, f // 30, f % 30) for f in range(0, 64, 2)])),
    # "loop" armed at 00:00:02.00.
    "auto-loop": head(0x09, 0x31, [0x04, 0x00, 0x00, 0x20])
        + each_event(time_stream([(0, 0, f // 30, f % 30) for f in range(40, 70, 2)])),
    "trace-of-other-messages": head(DEBUG_ALL, 0x00) + each_event([
        raw([0x90, 0x3C, 0x40]), raw([]), raw([0xF8]), raw([0xF0, 0xF7]), qf(0x04), qf(0x10)]),
}

write_corpus("midi_input", midi_input)


# ------------------------------------------------------------ config_reader
# The input is the whole file.

SAVED = (b"[Velotrak]\r\nVersion=0.69b\r\nHelpFile=C:\\Velotrak\\velotrak.hlp\r\n[main]\r\n"
         b"ProgDisplayMode=1\r\nMidiInDev=1\r\nMidiInPort=In B\r\nMidiOutDev=2\r\nMidiOutPort=Out B\r\n"
         b"MidiDevID(0)=5\r\nMidiDevID(1)=126\r\nMidiDevID(2)=127\r\nMidiDevIDLock=True\r\n"
         b"MDM_TrkMode=3\r\nMDM_DevType=1\r\nLocate(0)=00:01:30.00\r\nLocate(1)=00:02:00.15\r\n"
         b"Locate(2)=01:02:03.04\r\nLocate(3)=23:59:59.29\r\nAutoPunchLeadTime=12\r\n[Track_Labels]\r\n"
         b"Track(0)=Kick\r\nTrack(3)=Gtr=L\r\nTrack(23)=Ch\xC5\x93ur f\xC3\xBCr S\xC3\xA4nger\r\n"
         b"[Internals]\r\n; Don't change the following settings unless\r\n; you really know what they do!\r\n"
         b"ScrubSensitivityNdx=3\r\nOneTouchRecord=True\r\nAlwaysOnTop=True\r\nProgram_Debug_Mode=True\r\n"
         b"[Locate_Events]\r\nLocate_Event(0)=00:00:30.00 Intro = \xC3\x84\r\n"
         b"Locate_Event(1)=00:10:00.00 take 2\r\nLocate_Event(2)=01:00:00.00\r\n")
TITLE = b"[Velotrak]\r\n"

config_reader = {
    "saved-set-up.ini": SAVED,
    "title-with-blank.ini": b"[Velotrak] \r\nProgDisplayMode=1\r\n",
    "title-in-lower-case.ini": b"[velotrak]\r\nProgDisplayMode=1\r\n",
    "blanks-around-the-key.ini": TITLE + b"MDM_TrkMode = 3\r\nMDM_DevType=5\r\nScrubSensitivityNdx=-2\r\n",
    "track-indexes.ini": TITLE + b"Track(30)=x\r\nTrack()=y\r\nTrack(5=z\r\nTrack=w\r\nTrack(1)=Snare\r\n",
    "truth-values.ini": TITLE + b"OneTouchRecord=Yes\r\nAlwaysOnTop=true\r\nMidiDevIDLock=-1\r\n",
    "ports-beyond-the-lists.ini": TITLE + b"MidiInDev=3\r\nMidiOutDev=-7\r\nMidiInPort=In A\r\nMidiOutPort=nowhere\r\n",
    "locate-points.ini": TITLE + b"Locate(2)=01:02:03.04\r\nLocate(7)=99:99:99.99\r\nLocate(0)=05-06-07:08 is ignored\r\n",
    "locate-read-error.ini": TITLE + b"ProgDisplayMode=1\r\nTrack(5)=Vox\r\nLocate(2)=1:2:3.4\r\nTrack(6)=Gtr\r\n",
    "locate-events.ini": TITLE + b"Locate_Event(0)=02:00:00.00 b=c\r\nLocate_Event(0)=01:00:00.00 a\r\n",
    "numbers-out-of-range.ini": TITLE + b"AutoPunchLeadTime=40000\r\n",
    "index-out-of-range.ini": TITLE + b"Track(99999)=x\r\n",
    "empty-value.ini": TITLE + b"ProgDisplayMode=\r\n",
    "half-even.ini": TITLE + b"ProgDisplayMode=2.5\r\nAutoPunchLeadTime=3.5\r\nMidiDevID(1)=1e2\r\n",
    "windows-1252.ini": TITLE + b"Track(0)=Caf\xE9 \x80\r\nHelpFile=\xE9\r\n",
    "lf-line-ends.ini": b"[Velotrak]\nProgDisplayMode=0\nTrack(2)=Keys\n",
    "byte-order-mark.ini": b"\xEF\xBB\xBF[Velotrak]\r\nTrack(0)=\xC3\x9C\r\n",
    "debug-mode-error.ini": TITLE + b"ProgDisplayMode=3\r\nMidiDevID(0)=x\r\n",
    "empty.ini": b"",
    "remote-control.ini": TITLE + b"OscPort=9000\r\nOscAllow=192.168.1.0/24, fd00::/8, studio.local\r\n",
    "remote-control-bad-port.ini": TITLE + b"OscPort=80\r\nOscAllow=,\r\n",
}

write_corpus("config_reader", config_reader)


# ------------------------------------------------------------ recorder
# Layout (see fuzz/recorder.cpp): 00..7F F0 7F, (c & 3F) bytes and F7 when
# bit 6 is set; 80..BF (c & 3F) raw bytes; C0..FF the clock forward by
# (c & 3F) times the next byte milliseconds.


def mmc(*body, dev=0x00):
    """An MMC command message F0 7F dev 06 body F7."""
    middle = [dev, 0x06] + list(body)
    assert len(middle) < 64
    return [0x40 | len(middle)] + middle


def raw_msg(msg):
    assert len(msg) < 64
    return [0x80 | len(msg)] + list(msg)


def wait(ms):
    # k * b = ms with b < 256
    k = max(1, (ms + 254) // 255)
    assert k < 64
    return [0xC0 | k, ms // k]


STOP, PLAY, DPLAY, FF, REW, STROBE, REXIT, JOG_ON, JOG_OFF = 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x20, 0x21


def locate(h, m, s, f):
    return mmc(0x44, 0x06, 0x01, h, m, s, f, 0x00)


def step(b):
    return mmc(0x48, 0x01, b)


recorder = {
    "play-one-second": mmc(DPLAY) + wait(1000) + mmc(STOP) + wait(200),
    "locate-then-play": locate(1, 2, 3, 4) + wait(100) + mmc(PLAY) + wait(500) + mmc(STOP),
    "rewind-to-zero": locate(0, 0, 5, 0) + mmc(REW) + wait(1000) + wait(1000),
    "wind-to-the-end": locate(23, 59, 59, 0) + mmc(FF) + wait(500) + wait(500) + mmc(PLAY) + wait(300),
    "record-from-stop": mmc(0x40, 0x07, 0x4F, 0x05, 0x20, 0x00, 0x01, 0x00, 0x00) + mmc(STROBE) + wait(700)
        + mmc(REXIT) + wait(100) + mmc(STROBE) + wait(300) + mmc(STOP),
    "record-refused-without-tracks": mmc(PLAY) + mmc(STROBE) + wait(300) + mmc(STOP),
    "track-writes": mmc(0x40, 0x04, 0x4F, 0x02, 0x40, 0x00) + mmc(0x41, 0x04, 0x4F, 0x01, 0x07, 0x05)
        + mmc(0x41, 0x04, 0x4F, 0x04, 0x01, 0x01) + mmc(0x40, 0x07, 0x4F, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00),
    "jog-and-steps": mmc(JOG_ON) + step(0x02) + step(0x05) + step(0x42) + step(0x7F) + wait(100) + mmc(JOG_OFF),
    "several-commands-in-one": mmc(STOP, PLAY) + wait(200) + mmc(STOP, 0x44, 0x06, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00),
    "malformed": raw_msg([0xF0]) + raw_msg([0xF0, 0x7F, 0x00, 0x06]) + raw_msg([0xF0, 0x7F, 0x00, 0x06, 0x03])
        + raw_msg([0xF0, 0x7F, 0x00, 0x06, 0x03, 0x80, 0xF7]) + raw_msg([0xF0, 0x7E, 0x00, 0x06, 0x03, 0xF7])
        + raw_msg([0xF0, 0x7F, 0x00, 0x07, 0x03, 0xF7]) + mmc(0x44) + mmc(0x44, 0x06, 0x01, 0x01, 0x02)
        + locate(0x18, 0, 0, 0) + locate(0, 0x3C, 0, 0) + locate(0, 0, 0, 0x1E) + mmc(0x44, 0x01, 0x00)
        + mmc(0x01, 0x44, 0x06, 0x01, 0x01) + mmc(0x40, 0x07, 0x4F, 0x05, 0x20) + mmc(0x40, 0x03, 0x4F, 0x05, 0x20)
        + wait(100),
}

write_corpus("recorder", recorder)


# ------------------------------------------------------------ osc_packet
# Layout (see fuzz/osc_packet.cpp): one byte whose low three bits pick the
# sender and its socket (0 127.0.0.1 over IPv4, 1 ::1 over IPv6, 2 a stranger,
# 3 ::ffff:127.0.0.1 over IPv6, ...), then the datagram.
import struct

FROM_HERE = [0x00]
FROM_HERE_V6 = [0x01]
FROM_STRANGER = [0x02]
FORGED_V6 = [0x03]


def osc_string(text):
    data = text.encode() + b"\0"
    return data + b"\0" * (-len(data) % 4)


def osc_msg(address, types="", *args):
    out = osc_string(address) + osc_string("," + types)
    for t, a in zip(types, args):
        if t == "i":
            out += struct.pack(">i", a)
        elif t == "f":
            out += struct.pack(">f", a)
        elif t == "s":
            out += osc_string(a)
        elif t == "b":
            out += struct.pack(">i", len(a)) + a + b"\0" * (-len(a) % 4)
    return out


def bundle(*elements):
    out = b"#bundle\0" + struct.pack(">Q", 1)
    for e in elements:
        out += struct.pack(">i", len(e)) + e
    return out


osc_packet = {
    "play": FROM_HERE + list(osc_msg("/velotrak/play")),
    "play-from-a-stranger": FROM_STRANGER + list(osc_msg("/velotrak/play")),
    "play-over-ipv6": FROM_HERE_V6 + list(osc_msg("/velotrak/play")),
    "play-forged-over-ipv6": FORGED_V6 + list(osc_msg("/velotrak/play")),
    "button-press-and-release": FROM_HERE + list(bundle(osc_msg("/velotrak/rec", "f", 1.0),
                                                        osc_msg("/velotrak/rec", "f", 0.0))),
    "locate-in-and-out-of-range": FROM_HERE + list(bundle(osc_msg("/velotrak/locate", "i", 3),
                                                          osc_msg("/velotrak/locate", "i", 9),
                                                          osc_msg("/velotrak/locate", "f", 2.5))),
    "every-argument-command": FROM_HERE + list(bundle(
        osc_msg("/velotrak/step", "i", -1), osc_msg("/velotrak/capture", "i", 5),
        osc_msg("/velotrak/track", "i", 24), osc_msg("/velotrak/punch/in", "i", 1),
        osc_msg("/velotrak/punch/out", "i", 0), osc_msg("/velotrak/loop", "f", 1.0),
        osc_msg("/velotrak/jog"), osc_msg("/velotrak/reset"), osc_msg("/velotrak/ff"),
        osc_msg("/velotrak/rew"), osc_msg("/velotrak/stop"))),
    "subscribe": FROM_HERE + list(bundle(osc_msg("/velotrak/subscribe", "i", 9001),
                                         osc_msg("/velotrak/unsubscribe"),
                                         osc_msg("/velotrak/subscribe", "s", "9001"))),
    "wrong-types": FROM_HERE + list(bundle(osc_msg("/velotrak/track", "s", "3"),
                                           osc_msg("/velotrak/track", "b", b"\x01\x02\x03"),
                                           osc_msg("/velotrak/play", "ii", 1, 2))),
    "nested-bundles": FROM_HERE + list(bundle(bundle(bundle(osc_msg("/velotrak/play")), osc_msg("/ping")))),
    "foreign": FROM_HERE + list(osc_msg("/accxyz", "fff", 0.1, 0.2, 0.3)),
    "unknown-address": FROM_HERE + list(osc_msg("/velotrak/*")),
    "cut-short": FROM_HERE + list(osc_msg("/velotrak/locate", "i", 3)[:-4]),
    "bundle-cut-short": FROM_HERE + list(bundle(osc_msg("/velotrak/play"))[:-4]),
    "not-osc": FROM_HERE + list(b"hello there!"),
    "bundle-with-a-message-cut-short": FROM_HERE + list(bundle(osc_msg("/velotrak/play"),
                                                               osc_msg("/velotrak/locate", "i", 3)[:-4])),
    "too-many-messages": FROM_HERE + list(bundle(*[osc_msg("/velotrak/stop")] * 65)),
}

write_corpus("osc_packet", osc_packet)


# ------------------------------------------------------------ controller_input
# Layout (see fuzz/controller_input.cpp): the number of bindings, four bytes
# per binding (command index into the command list, kind 0 note 1 cc
# 2 program 3 mmc, number, channel 0 any or 1..16), then messages, each a
# length byte and its bytes.

NOTE, CC, PROGRAM, MMC = 0, 1, 2, 3
# Indexes into the command list: play, stop, rec, punch toggle, LOC 1,
# track 1 arm.
PLAY, STOP, REC, PUNCH_TOGGLE, LOC1, ARM1 = 0, 1, 4, 5, 9, 22


def bindings(*entries):
    out = [len(entries)]
    for command, kind, number, channel in entries:
        out += [command, kind, number, channel]
    return out


def msgs(*messages):
    out = []
    for m in messages:
        assert len(m) < 64
        out += [len(m)] + list(m)
    return out


def mmc_cmd(*body, dev=0x7F):
    return [0xF0, 0x7F, dev, 0x06] + list(body) + [0xF7]


controller_input = {
    "bouncing-sustain-pedal": bindings((PUNCH_TOGGLE, CC, 64, 1)) +
        msgs([0xB0, 64, 0], [0xB0, 64, 127], [0xB0, 64, 0], [0xB0, 64, 127], [0xB0, 64, 127]),
    "notes-with-running-status": bindings((LOC1, NOTE, 60, 10), (ARM1, NOTE, 60, 0)) +
        msgs([0x99, 60, 100], [60, 0], [0x90, 60, 100, 60, 0], [0xF8], [62, 90]),
    "program-changes": bindings((REC, PROGRAM, 5, 0)) + msgs([0xC0, 5], [0xC3, 5, 6], [0xCF]),
    "mmc-transport": bindings((PLAY, MMC, 1, 0), (STOP, MMC, 0, 0)) +
        msgs(mmc_cmd(0x02), mmc_cmd(0x01, dev=0x00), mmc_cmd(0x03, 0x04, 0x05, 0x06, 0x07),
             mmc_cmd(0x44, 0x06, 0x01, 0x21, 0x02, 0x03, 0x04, 0x00), mmc_cmd(0x44, 0x02, 0x00, 0x08)),
    "real-time-everywhere": bindings((PLAY, CC, 20, 0)) +
        msgs([0xB0, 0xF8, 20, 0xFE, 127, 0xFA], [0xF0, 0xF8, 0x7F, 0x01, 0x06, 0xFC, 0x02, 0xF7]),
    "malformed": bindings() +
        msgs([0xF0, 0x7F, 0x01, 0x06, 0x02], [0xF0, 0x7F, 0x01, 0x06, 0x44, 0x06, 0x01, 0xF7],
             [0x90, 60], [0xF1, 0x12, 0x34], [0xF0, 0x7F, 0x01, 0x06, 0x02, 0x90, 60, 100], [0xF7]),
}

write_corpus("controller_input", controller_input)
