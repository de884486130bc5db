#!/usr/bin/python3
"""ar_trace's normalisation: what it leaves out and what it must keep for the browser's AR
flow to be compared with the native run's."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ar_trace  # noqa: E402


def target(t, found, name="Gajah"):
    return {"event": "target", "name": name, "found": found, "t": t, "frame": int(t * 30)}


def sound(t, clip):
    return {"event": "sound", "clip": clip, "object": "Canvas/audioSrc", "oneshot": True, "volume": 1.0, "t": t,
            "frame": int(t * 30)}


NAME, CALL = "sfx/Hewan/gajah_nama", "sfx/Hewan/gajah_suara"


def words(events):
    return [ar_trace.short(e) for e in ar_trace.normalise(events)]


class Normalise(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("a blink is dropped", [target(1, True), target(2, False), target(2.2, True), sound(3, NAME)],
             ["Gajah-found", "sound:" + NAME]),
            ("a lasting loss is kept", [target(1, True), sound(1.5, CALL), target(2, False), target(3, True)],
             ["Gajah-found", "sound:" + CALL, "Gajah-lost", "Gajah-found"]),
            ("losses and returns in a row: the first and the last",
             [target(1, True), sound(2, CALL), target(3, False), target(4, True), target(5, False), target(6, True),
              target(7, False), target(8, True)],
             ["Gajah-found", "sound:" + CALL, "Gajah-lost", "Gajah-found"]),
            ("a found card lost a while and back before the next step is as found",
             [target(1, True), target(2, False), target(3, True), sound(4, NAME)], ["Gajah-found", "sound:" + NAME]),
            ("a card that came and went again is gone", [sound(1, CALL), target(2, False), target(3, True),
                                                         target(4, False)], ["sound:" + CALL, "Gajah-lost"]),
            ("a sound between two losses keeps both",
             [target(3, False), target(4, True), sound(5, NAME), target(6, False), target(7, True)],
             ["Gajah-lost", "Gajah-found", "sound:" + NAME, "Gajah-lost", "Gajah-found"]),
            ("another card's return is not a blink's",
             [target(1, True), target(1.5, True, "Zebra"), target(2, False, "Zebra"), target(2.05, False),
              target(2.1, True)],
             ["Gajah-found", "Zebra-found", "Zebra-lost"]),
            ("logs, animations and a photo's name are left out",
             [{"event": "log", "text": "TOUCH BEGAN!", "t": 1}, {"event": "clip", "clip": "02_Klik", "t": 1},
              {"event": "gallery", "album": "SorvikHewan", "file": "Sorvik_Hewan_20261225_143300.png", "t": 2}],
             ["gallery:SorvikHewan"]),
        ]
        for what, events, want in cases:
            with self.subTest(what):
                self.assertEqual(words(events), want)

    def test_a_missing_call_is_a_difference(self):
        native = [target(0.6, True), sound(2, NAME), sound(2.9, CALL), target(7, False), target(8, True)]
        browser = [target(2.6, True), sound(6.2, NAME), target(7.3, False), target(8.5, True)]
        said = ar_trace.first_difference(ar_trace.normalise(native), ar_trace.normalise(browser))
        self.assertIn(CALL, said)
        self.assertIsNone(ar_trace.first_difference(ar_trace.normalise(native), ar_trace.normalise(native)))
        self.assertIn("goes on with", ar_trace.first_difference(ar_trace.normalise(native),
                                                                ar_trace.normalise(native[:3])))

    def test_a_card_leaving_before_the_call_is_the_same_flow(self):
        native = [target(0.6, True), sound(2, NAME), sound(2.9, CALL), target(7, False), target(8, True)]
        browser = [target(2.6, True), sound(6.2, NAME), target(7.0, False), sound(7.1, CALL), target(8.3, True)]
        self.assertIsNone(ar_trace.first_difference(ar_trace.normalise(native), ar_trace.normalise(browser)))
        never_back = browser[:-1]
        self.assertIn("Gajah", ar_trace.first_difference(ar_trace.normalise(native), ar_trace.normalise(never_back)))

    def test_the_flow_ends_at_the_second_photo(self):
        photo = {"event": "gallery", "album": "SorvikHewan", "t": 9}
        events = [target(1, True), photo, photo, target(10, False)]
        self.assertEqual(ar_trace.until_photos(events), events[:3])


if __name__ == "__main__":
    unittest.main()
