#!/usr/bin/python3
"""The moving-face trial's measurements on synthetic frames: a look drawn in place, beside the
lips, half missing; the colour left where a face was before a jump (a face's colour, not the warp of
the bodies); the people of a group picture, each judged on the look near their own colour; the goals per motion and after a jump; the look's
offset along the motion; the passes of a looping recording; a missing filter-off frame's twin of
the same transform; the frame numbers stamped into a frame; a mask carried by a move and a zoom;
OBS's colour conversion fitted; the still look voted from still frames."""
import sys
import unittest

import numpy as np

sys.path.insert(0, sys.argv.pop(1) if len(sys.argv) > 1 else "scripts")
import obs_motion as m  # noqa: E402

H, W = m.HEIGHT, m.WIDTH


def box(x0, y0, x1, y1):
    mask = np.zeros((H, W), bool)
    mask[y0:y1, x0:x1] = True
    return mask


def painted(plain, mask, colour=(200, 30, 40)):
    """plain with mask painted, as a lip colour would."""
    out = plain.copy()
    out[mask] = colour
    return out


class Figures(unittest.TestCase):
    def setUp(self):
        self.plain = np.random.default_rng(3).integers(60, 120, (H, W, 3), dtype=np.uint8)
        self.lips = box(600, 400, 680, 430)

    def figures(self, on):
        drawn = m.change(on, self.plain) > m.look_threshold("lip")
        return m.mask_figures(drawn, self.lips)

    def test_cases(self):
        # (what is drawn, offset, outside share, missing share)
        cases = [
            ("in place", self.lips, 0.0, 0.0, 0.0),
            ("40 px beside", box(640, 400, 720, 430), 40.0, 38 / 80, 0.5),
            ("left half missing", box(640, 400, 680, 430), 20.0, 0.0, 0.5),
        ]
        for name, mask, offset, outside, missing in cases:
            with self.subTest(name):
                got = self.figures(painted(self.plain, mask))
                self.assertAlmostEqual(got[0], offset, places=3)
                self.assertAlmostEqual(got[1], outside, places=3)
                self.assertAlmostEqual(got[2], missing, places=3)

    def test_nothing_drawn_has_no_offset_and_misses_every_lip_pixel(self):
        offset, outside, missing = self.figures(self.plain)
        self.assertIsNone(offset)
        self.assertEqual(outside, 0.0)
        self.assertEqual(missing, 1.0)

    def test_faint_noise_is_not_the_lip_look(self):
        noisy = np.clip(self.plain.astype(int) + 3, 0, 255).astype(np.uint8)
        self.assertEqual(self.figures(noisy)[0], None)



class LeftBehind(unittest.TestCase):
    def test_colour_left_behind_is_the_faces_colour_not_the_warp_of_the_bodies(self):
        # Lip colour on a face and a body warp's changes below it; the picture then jumps 150 px right.
        lips, body = box(600, 300, 640, 315), box(560, 400, 700, 500)
        still = lips | body
        now = m.move_mask(still, 150, 1.0)
        # The lips coloured where they are now; the warp changes a few pixels more where the body was
        # (a warp near the frame's edge does not move with the picture pixel for pixel).
        drawn_now = m.move_mask(lips, 150, 1.0) | box(560, 420, 620, 480)
        # (what, drawn look, the colour that may not stay, left behind)
        cases = [("the warp's changes are no colour of a face", drawn_now, lips, False),
                 ("lip colour where the lips were", drawn_now | lips, lips, True),
                 ("without the colour known apart the whole look is judged", drawn_now, still, True),
                 ("nothing drawn", np.zeros_like(lips), lips, False)]
        for what, drawn, colour, left in cases:
            with self.subTest(what):
                share = m.left_behind_share(drawn, colour, colour, now)
                self.assertEqual(share > m.LEFT_BEHIND_SHARE, left)
        self.assertAlmostEqual(m.left_behind_share(drawn_now | lips, lips, lips, now), 1.0, places=3)
        self.assertEqual(m.left_behind_share(drawn_now, np.zeros_like(lips), lips, now), 0.0)


class People(unittest.TestCase):
    def test_people_are_runs_of_columns_apart_by_the_gap(self):
        # (boxes, the columns of each person found)
        cases = [([(100, 300, 140, 315), (900, 310, 950, 320)], [(100, 139), (900, 949)]),
                 ([(100, 300, 140, 315), (140 + m.PERSON_GAP - 1, 300, 160, 315)], [(100, 159)]),
                 ([(100, 300, 140, 315), (140 + m.PERSON_GAP, 300, 170, 315)], [(100, 139), (152, 169)]),
                 ([], [])]
        for boxes, expected in cases:
            with self.subTest(boxes=boxes):
                mask = np.zeros((H, W), bool)
                for b in boxes:
                    mask |= box(*b)
                people = m.people_of(mask)
                got = [(int(np.nonzero(p.any(axis=0))[0].min()), int(np.nonzero(p.any(axis=0))[0].max())) for p in people]
                self.assertEqual(got, expected)
                if people:
                    np.testing.assert_array_equal(np.logical_or.reduce(people), mask)

    def test_the_face_region_is_each_row_of_what_the_still_look_touched_the_people_apart(self):
        # A ring of touched skin (the forehead's and jaw's faint change inside it under any count),
        # a second face far off, and the frame-number strip, which is no one's.
        ring = box(300, 200, 400, 320) & ~box(310, 210, 390, 310)
        touched = ring | box(900, 250, 950, 300) | box(0, 0, 60, 5)
        region = m.face_region(touched)
        np.testing.assert_array_equal(region, box(300, 200, 400, 320) | box(900, 250, 950, 300))

    def test_each_person_is_judged_on_the_look_near_their_own_colour(self):
        left, right = box(300, 300, 340, 315), box(900, 300, 940, 315)
        # (what, drawn look, the left person's offset, outside share, missing share)
        cases = [("both in place", left | right, 0.0, 0.0, 0.0),
                 ("the left one 6 px to the right", m.move_mask(left, 6, 1.0) | right, 6.0, 6 / 40 - 2 / 40, 6 / 40),
                 ("the left one missing: the other's look is not theirs", right, None, 0.0, 1.0),
                 ("colour below their lips is their own look, astray", left | box(300, 330, 340, 335),
                  6.25, 5 / 20, 0.0)]
        for what, drawn, offset, outside, missing in cases:
            with self.subTest(what):
                got = m.person_figures(drawn, left)
                if offset is None:
                    self.assertIsNone(got[0])
                else:
                    self.assertAlmostEqual(got[0], offset, places=3)
                self.assertAlmostEqual(got[1], outside, places=3)
                self.assertAlmostEqual(got[2], missing, places=3)
        self.assertEqual(m.person_figures(left, np.zeros_like(left)), (None, 0.0, 1.0))


class Transforms(unittest.TestCase):
    def test_move_and_zoom_carry_the_centroid(self):
        lips = box(600, 400, 680, 430)
        cx, cy = m.centroid(lips)
        moved = m.centroid(m.move_mask(lips, 60, 1.0))
        self.assertAlmostEqual(moved[0], cx + 60, delta=0.5)
        self.assertAlmostEqual(moved[1], cy, delta=0.5)
        zoomed = m.centroid(m.move_mask(lips, 0, 1.15))
        self.assertAlmostEqual(zoomed[0], W / 2 + (cx - W / 2) * 1.15, delta=1.0)
        self.assertAlmostEqual(zoomed[1], H / 2 + (cy - H / 2) * 1.15, delta=1.0)

    def test_motions_loop_without_a_cut_and_jumps_are_found(self):
        for motion in ("sway", "fast", "zoom", "jump"):
            with self.subTest(motion):
                t = m.motion_transforms(motion)
                self.assertEqual(t[0], (0.0, 1.0))
                # Looping from the last frame to the first is a step no larger than the motion's own.
                steps = [abs(b[0] - a[0]) + 100 * abs(b[1] - a[1]) for a, b in zip(t, t[1:]) if abs(b[0] - a[0]) < 40]
                wrap = abs(t[0][0] - t[-1][0]) + 100 * abs(t[0][1] - t[-1][1])
                self.assertLessEqual(wrap, max(steps) + 1e-9)
        self.assertEqual([j[0] for j in m.jumps_of(m.motion_transforms("jump"))], [120, 180, 240, 300])
        self.assertEqual(m.jumps_of(m.motion_transforms("fast")), [])
        with self.assertRaises(ValueError):
            m.motion_transforms("spin")


class References(unittest.TestCase):
    def test_an_affine_colour_conversion_is_recovered_within_a_level(self):
        rng = np.random.default_rng(5)
        matrix = np.array([[1.08, 0.10, -0.02], [-0.07, 0.84, -0.03], [-0.01, 0.06, 1.04]])
        convert = lambda f: np.clip(np.rint(f.reshape(-1, 3) @ matrix + [1, -5, 8]), 0, 255).astype(np.uint8)
        frames = [rng.integers(20, 220, (90, 160, 3), dtype=np.uint8) for _ in range(4)]
        model = m.fit_colour_model([(f, convert(f).reshape(f.shape)) for f in frames[:3]])
        self.assertLessEqual(int(m.change(m.apply_colour_model(model, frames[3]), convert(frames[3]).reshape(
            frames[3].shape)).max()), 1)

    def test_the_still_look_is_what_half_the_still_frames_change(self):
        a, b = box(600, 400, 680, 430), box(600, 400, 640, 430)
        truth = m.still_truth([a, a, b, b | box(0, 0, 100, 5)])
        np.testing.assert_array_equal(truth, a)
        self.assertIsNone(m.still_truth([]))


class Goals(unittest.TestCase):
    def test_placement_goals_per_motion(self):
        # (motion, offset p95, outside p95, held; None where the motion has no placement goal)
        cases = [("sway", 3.0, 3.0, True), ("sway", 3.1, 0.0, False), ("sway", 1.0, 3.5, False),
                 ("fast", 6.0, 8.0, True), ("fast", 2.8, 8.5, False), ("fast", 16.9, 2.1, False),
                 ("zoom", 1.0, 0.0, None), ("jump", 1.0, 0.0, None)]
        for motion, offset, outside, held in cases:
            with self.subTest(motion=motion, offset=offset, outside=outside):
                verdict = m.placement_verdict(motion, offset, outside)
                if held is None:
                    self.assertIsNone(verdict)
                else:
                    self.assertEqual(verdict.startswith("meets"), held)

    def test_a_jump_is_back_by_the_second_drawn_frame_or_within_0_3_s(self):
        # (drawn frames before the look was back, seconds after the jump, in time)
        cases = [(0, 0.9, True), (1, 0.6, True), (2, 0.30, True), (2, 0.34, False), (5, 0.5, False),
                 (None, 0.0, False)]
        for back, seconds, in_time in cases:
            with self.subTest(back=back, seconds=seconds):
                self.assertEqual(m.jump_back_in_time(back, seconds), in_time)


    def test_the_look_is_back_by_each_persons_colour_when_the_colour_is_known_apart(self):
        # (offset, missing, worst person's colour missing, farthest person's colour offset, colour apart, back)
        cases = [(1.0, 0.1, 0.0, 0.0, False, True), (3.5, 0.1, 0.0, 0.0, False, False),
                 (1.0, 0.35, 0.0, 0.0, False, False), (1.0, 0.1, 0.6, 0.0, False, False),
                 (None, 0.1, 0.0, 0.0, False, False),
                 # The body warp moves the whole look's centroid: each person's lip colour decides.
                 (40.0, 0.45, 0.1, 1.0, True, True), (1.0, 0.1, 0.35, 1.0, True, False),
                 (1.0, 0.1, 0.1, 3.5, True, False), (1.0, 0.6, 0.1, 1.0, True, False)]
        for offset, missing, person_missing, person_offset, apart, back in cases:
            with self.subTest(offset=offset, missing=missing, person=(person_missing, person_offset), apart=apart):
                self.assertEqual(m.look_back(offset, missing, person_missing, person_offset, apart), back)

    def test_a_jump_counts_the_frames_until_the_next_one_or_two_seconds(self):
        jumps = m.jumps_of(m.motion_transforms("jump"))
        frames = len(m.motion_transforms("jump"))
        self.assertEqual([m.jump_window_end(jumps, j, frames) for j in range(len(jumps))], [180, 240, 300, 360])
        self.assertEqual(m.jump_window_end([(100, (0.0, 1.0), (150.0, 1.0))], 0, 1000), 100 + 2 * m.FPS)


class AlongTheMotion(unittest.TestCase):
    def test_behind_is_below_zero_ahead_above_and_standing_or_jumping_is_none(self):
        right = [(0.0, 1.0), (4.0, 1.0), (8.0, 1.0), (8.0, 1.0), (8.0, 1.0), (158.0, 1.0), (158.0, 1.0)]
        left = [(8.0, 1.0), (4.0, 1.0), (0.0, 1.0)]
        # (transforms, frame, drawn centre x, true centre x, expected)
        cases = [(right, 1, 95.0, 100.0, -5.0), (right, 1, 103.0, 100.0, 3.0), (left, 1, 95.0, 100.0, 5.0),
                 (left, 1, 103.0, 100.0, -3.0), (right, 3, 90.0, 100.0, None), (right, 5, 90.0, 100.0, None),
                 (right, 0, 90.0, 100.0, None)]
        for transforms, number, drawn_x, true_x, expected in cases:
            with self.subTest(number=number, drawn_x=drawn_x, left=transforms is left):
                self.assertEqual(m.along_motion(transforms, number, (drawn_x, 50.0), (true_x, 50.0)), expected)
        self.assertIsNone(m.along_motion(right, 1, None, (100.0, 50.0)))


class Loops(unittest.TestCase):
    def test_each_pass_of_the_looping_video_is_its_own(self):
        loops = m.LoopCounter()
        numbers = [95, 100, 130, 200, 5, 40, 121, 300, 10]
        self.assertEqual([loops.of(n) for n in numbers], [0, 0, 0, 0, 1, 1, 1, 1, 2])
        self.assertEqual(loops.count, 3)
        # The last pass ended before either jump.
        self.assertEqual(loops.jumps_reached([120, 250]), [(0, 0), (1, 0), (1, 1)])

    def test_a_lagged_frame_that_steps_back_a_little_is_no_new_pass(self):
        loops = m.LoopCounter()
        self.assertEqual([loops.of(n) for n in (100, 140, 120, 150)], [0, 0, 0, 0])


class Twins(unittest.TestCase):
    def test_a_source_frame_missing_from_the_filter_off_recording_takes_its_twin_of_the_same_transform(self):
        refs = m.References.__new__(m.References)
        refs.transforms = [(0.0, 1.0), (60.0, 1.0), (0.0, 1.0), (-60.0, 1.0), (0.0, 1.0 + 1e-9), (0.0, 1.1)]
        frames = [np.full((4, 4, 3), n, np.uint8) for n in range(len(refs.transforms))]
        refs.off = {1: frames[1], 2: frames[2], 3: frames[3]}
        refs.index_twins()
        refs.model = None
        # (source frame, the filter-off frame it is held against; None: none of OBS's own)
        for number, twin in [(0, 2), (1, 1), (4, 2), (5, None), (9, None)]:
            with self.subTest(number=number):
                own = refs.own(number)
                if twin is None:
                    self.assertIsNone(own)
                    self.assertIsNone(refs.get(number))
                else:
                    self.assertIs(own, frames[twin])
                    self.assertIs(refs.get(number), frames[twin])

    def test_outside_count_leaves_the_strip_and_the_region_out(self):
        drawn = box(0, 0, 50, 20) | box(600, 400, 620, 410)
        self.assertEqual(m.outside_count(drawn, box(600, 400, 610, 410)), 50 * 20 - 14 * 50 + 100)


class Codes(unittest.TestCase):
    def test_numbers_read_back_and_a_damaged_strip_reads_as_none(self):
        frame = np.full((H, W, 3), 128, np.uint8)
        for number in (0, 1, 359, 4095):
            self.assertEqual(m.read_code(m.stamp_code(frame.copy(), number)), number)
        damaged = m.stamp_code(frame.copy(), 77)
        damaged[:m.CODE_ROWS, 0:m.CODE_CELL] = 255 - damaged[0, 0]  # a bit and its complement alike
        self.assertIsNone(m.read_code(damaged))
        self.assertIsNone(m.read_code(frame))


if __name__ == "__main__":
    unittest.main()
