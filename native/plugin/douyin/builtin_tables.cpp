// The range table and calibration curves built into the plug-in, as the JSON texts the loader reads.
#include "douyin/tables.h"

namespace ov::line_a::douyin {

namespace {

// resource number/slider key -> [interface minimum, interface maximum]; a stored position p (0..1)
// stands for minimum + (maximum - minimum) * p.
constexpr const char* kRanges = R"json({
  "说明": "直播伴侣各素材滑块的界面范围：素材号/滑块 -> [界面最小值, 界面最大值]",
  "ranges": {
    "7322287893517439497/SlimBody": [0, 30],
    "7644508248078291506/SlimBody": [0, 30],
    "7322287526155129382/SlimWaist": [0, 25],
    "7644508372028363290/SlimWaist": [0, 25],
    "7322287672976740874/SlimHip": [-55, 55],
    "7644508676501279241/SlimHip": [-55, 55],
    "7322287756384670245/SlimArm": [0, 70],
    "7644509405425177098/SlimArm": [0, 70],
    "7322286931461542409/SmallHead": [0, 30],
    "7646366777810620954/SmallHead": [0, 30],
    "7322287820700127754/SwanNeck": [0, 45],
    "7644509506302382601/SwanNeck": [0, 45],
    "7322288040540377651/OrthoShoulder": [-75, 75],
    "7644509932821156390/OrthoShoulder": [-75, 75],
    "7322287963704922651/WidenShoulder": [-80, 80],
    "7644510234169315867/WidenShoulder": [-80, 80],
    "7633298414997869106/fd_proportion_upper_atrium_v6": [-100, 100],
    "7633298500486173211/banlv_zhongting_v8": [-100, 100],
    "7633298570791096859/fd_proportion_lower_atrium_v6": [-100, 100],
    "7633629244530102810/Clear_ALL": [0, 100],
    "6938367827954897439/Clear_ALL": [0, 100],
    "7576099487882416667/Clear_ALL": [0, 100],
    "7633628054253736498/Foundation_ALL": [0, 100],
    "7108615070787047973/Foundation_ALL": [0, 100],
    "7163206696905478687/Foundation_ALL": [0, 100],
    "7182123383063056933/Smooth_ALL": [0, 100],
    "7633628816044200498/Smooth_ALL": [0, 100],
    "7178693393936028216/smooth": [0, 100],
    "7633628951633465906/smooth": [0, 100],
    "7163196299771122189/smooth": [0, 100],
    "7633629577125827110/removePouch": [0, 100],
    "6938370384030863908/removePouch": [0, 80],
    "7633629696499913267/removeNasolabialFolds": [0, 100],
    "6938370510002590222/removeNasolabialFolds": [0, 80],
    "6938367737173381646/BigEye": [-100, 150],
    "7163174027266101791/BigEye": [-100, 150],
    "7372079818403222043/fd_inner_corner_v6": [-50, 50],
    "7576102044071629363/fd_inner_corner_v6": [-100, 100],
    "7372079895343534630/fd_outer_corner_inout_v6": [-50, 50],
    "7576102043538952754/fd_outer_corner_inout_v6": [-200, 200],
    "7369407133349057075/Internal_Eye_Spacing": [-50, 50],
    "7576102043979354633/Internal_Eye_Spacing": [-100, 100],
    "7369407055687324211/Internal_Deform_MoveEye": [-50, 50],
    "7576102043987743270/Internal_Deform_MoveEye": [-200, 200],
    "7369407217197388297/fd_lower_eyelid": [-50, 50],
    "7576102043966771721/fd_lower_eyelid": [-150, 150],
    "7369407491056079387/fd_pupil": [-100, 150],
    "7576102043538952713/fd_pupil": [0, 280],
    "7369407978341929498/fd_brow_size_v6": [-50, 50],
    "7576102043534758450/fd_brow_size_v6": [-200, 200],
    "7369408148454511155/fd_brow_position_v6": [-50, 50],
    "7576102043534758410/fd_brow_position_v6": [-100, 100],
    "6938369911022424612/Internal_Deform_Nose": [-100, 100],
    "7163174847957176863/Internal_Deform_Nose": [-100, 100],
    "6938369999706788360/Internal_Deform_MovNose": [-50, 50],
    "7163175009328828964/Internal_Deform_MovNose": [-100, 100],
    "7369407562321498651/fd_nose_root": [0, 100],
    "7576102043526369843/fd_nose_root": [0, 190],
    "7369407776868536841/fd_nose_bridge_v6": [0, 100],
    "7576102044059046438/fd_nose_bridge_v6": [0, 100],
    "7369407704319660571/fd_nose_size": [0, 100],
    "7576102043530564105/fd_nose_size": [0, 100],
    "6938370064194212389/Mouth_ALL": [-110, 115],
    "7163175115306308127/Mouth_ALL": [-100, 100],
    "7369406873918771749/Internal_Deform_MovMouth": [-125, 110],
    "7576102043530564123/Internal_Deform_MovMouth": [-100, 100],
    "7372459465762673161/fd_mouse_corner_under_lip_line_v6": [0, 100],
    "7576102043530564142/fd_mouse_corner_under_lip_line_v6": [0, 250],
    "7532038463160324654/BigEye_live_left": [-100, 150],
    "7576102044042269230/BigEye_live_left": [0, 100],
    "7532038535994413595/BigEye_live_right": [-100, 150],
    "7576102044021297674/BigEye_live_right": [0, 100],
    "7548795774864200219/smaller_head_v8": [0, 100],
    "7532038335389241883/Face_all_live_left": [-50, 150],
    "7576102043534774834/Face_all_live_left": [0, 100],
    "7532038401877348902/Face_all_live_right": [-50, 150],
    "7576102043526369801/Face_all_live_right": [0, 100],
    "7182122554402804281/Face_all": [0, 100],
    "7542846290997023259/zhibobanlv_bazhanglian": [0, 100],
    "7576099080279953971/zhibobanlv_bazhanglian": [0, 100],
    "6938368504076702239/Internal_Deform_CutFace": [0, 230],
    "7163174474118861319/Internal_Deform_CutFace": [0, 280],
    "6938369649906029070/Internal_Deform_Face": [0, 100],
    "7163174347853533703/Internal_Deform_Face": [0, 160],
    "6938369757032747527/Internal_Deform_Zoom_Cheekbone": [-100, 150],
    "7163174626980270629/Internal_Deform_Zoom_Cheekbone": [0, 100],
    "6938369845566116383/Internal_Deform_Zoom_Jawbone": [-100, 200],
    "7163174702775538184/Internal_Deform_Zoom_Jawbone": [0, 200],
    "6938370126815171108/Internal_Deform_Chin": [-100, 260],
    "7163175780451619365/Internal_Deform_Chin": [-330, 800],
    "6938370225481978405/Internal_Deform_Forehead": [-60, 100],
    "7163175848588087822/Internal_Deform_Forehead": [-100, 100],
    "7321632612093530651/Teeth_ALL": [0, 100],
    "7639369841605874202/banlv_jianxiaba_v8": [-100, 100],
    "7633411775165108774/banlv_jianxiabazuobian_v8": [-100, 100],
    "7633411775165108774/banlv_jianxiabayoubian_v8": [-100, 100],
    "7633298774382613019/banlv_etougaodu_v8": [-100, 100],
    "7633298858268693001/banlv_etoukuandu_v8": [-100, 100],
    "7633298925012652582/banlv_taiyangxue_v8": [-100, 100],
    "7633299187538334235/fd_nose_rotate_v6": [-100, 100],
    "7636682380756914714/banlv_mchun_v8": [-100, 100],
    "7636682483999707698/banlv_fengshangchun_v8": [-100, 100],
    "7636682483999707698/banlv_fengxiachun_v8": [-100, 100],
    "7633299263945970226/wry_mouth_all_v6": [-100, 100],
    "7633304109646352906/fd_brow_distance_v6": [-100, 100],
    "7667863452945224218/fd_brow_ridge_v6": [-100, 100],
    "7633304194400653851/fd_brow_tilt_v6": [-100, 100],
    "7667863453683421706/wry_eye_all_v6": [-100, 100],
    "7298249611666264614/small_face": [0, 100],
    "7275932672642257463/Pouch_ALL": [0, 100],
    "7275931430524293692/NasolabialFolds_ALL": [0, 100],
    "7163106189843108383/Natrual_Face": [0, 100],
    "7163105623700148772/Boy_Face": [0, 100],
    "7163105832144474660/Gril_Face": [0, 100]
  }
})json";

// slider key -> points (x, y): x is the app's interface number / 100, y the filter value that moves
// the face landmarks as far (least-squares fit over the 478 mesh points).
constexpr const char* kCurves = R"json({
  "method": "least-squares fit of the 478 face-mesh landmark displacements",
  "curves": {
    "Internal_Deform_Chin": {"points": [[-1, -15.5], [-0.75, -12], [-0.5, -7.8], [-0.25, -3], [0, 0], [0.25, 1], [0.5, 4], [0.75, 6.8], [1, 9.5], [1.5, 14.3], [2, 20], [2.6, 24.3]]},
    "Mouth_ALL": {"points": [[-1, 49.5], [-0.75, 36.8], [-0.5, 21.8], [-0.25, 13.3], [0, 0], [0.25, -15.2], [0.5, -21.3], [0.75, -34.5], [1, -48.8], [1.15, -53]]},
    "BigEye": {"points": [[-1, 0], [-0.75, 0], [-0.5, 0], [-0.25, 0], [0, 0], [0.25, 24.8], [0.5, 40.3], [0.75, 59.3], [1, 66.8], [1.5, 100]]},
    "BigEye_live_right": {"points": [[0, 0], [0.25, 13], [0.5, 24.4], [0.75, 31.4], [1, 35.1]]},
    "BigEye_live_left": {"points": [[0, 0], [0.25, 13], [0.5, 24.4], [0.75, 31.4], [1, 35.1]]},
    "Internal_Deform_Face": {"points": [[0, 0], [0.25, 5.5], [0.5, 13.8], [0.75, 20.5], [1, 30.3]]},
    "Internal_Deform_Zoom_Jawbone": {"points": [[-1, -36.5], [-0.75, -27.5], [-0.5, -16.5], [-0.25, -9], [0, 0], [0.25, 7.5], [0.5, 19.8], [0.75, 31.5], [1, 42.5], [1.5, 61.7], [2, 74.5]]},
    "Face_all_live_right": {"points": [[0, 0], [0.25, 14.2], [0.5, 33], [0.75, 47.5], [1, 58.6]]},
    "Face_all_live_left": {"points": [[0, 0], [0.25, 14.2], [0.5, 33], [0.75, 47.5], [1, 58.6]]},
    "Face_all": {"points": [[0, 0], [0.25, 28], [0.5, 52.5], [0.75, 83.5], [1, 100]]},
    "Internal_Deform_Zoom_Cheekbone": {"points": [[-1, -35], [-0.75, -26.8], [-0.5, -13.5], [-0.25, -7.3], [0, 0], [0.25, 4.3], [0.5, 18.8], [0.75, 29.8], [1, 35.3], [1.5, 42]]},
    "Internal_Deform_Nose": {"points": [[-1, 0], [-0.75, 0], [-0.5, 0], [-0.25, 0], [0, 0], [0.25, 11.3], [0.5, 19.3], [0.75, 26.8], [1, 37.5]]},
    "Internal_Eye_Spacing": {"points": [[-0.5, 10.8], [-0.25, 7.5], [0, 0], [0.25, -4.5], [0.5, -16]]},
    "Internal_Deform_CutFace": {"points": [[0, 0], [0.25, 7.8], [0.5, 14.8], [0.75, 26.3], [1, 37.5], [1.5, 62.5], [2.3, 99.5]]}
  }
})json";

} // namespace

// Ranges are keyed by resource and slider, curves by slider alone, so resources with different
// ranges share one curve. For 6938369757032747527/Internal_Deform_Zoom_Cheekbone, [-100, 150],
// position 0.7 means -100 + 250 * 0.7 = 75, so x is 0.75 and the curve's point there is 29.8. For
// Internal_Deform_Chin, position 0.5 means 80 in the range [-100, 260] but 235 in [-330, 800], so
// x is 0.8 or 2.35. Changing a range therefore shifts what stored positions mean, while changing a
// curve affects each resource with that slider key.
const Tables& builtinTables() {
    // The first call loads the tables and later calls reuse them; threads that arrive during the
    // load wait for it. If loadTables throws, the static stays uninitialised and the next call
    // tries again. Both texts have the same type, so swapping them would still compile: ranges go
    // first, curves second. Some sliders, such as SlimBody, have a range but no curve. Direction
    // is part of the curve data: Mouth_ALL and Internal_Eye_Spacing fall as x rises, so their
    // signs must be kept when points are edited.
    static const Tables tables = loadTables(kRanges, kCurves);
    // Each caller gets a reference to the same constant object, which lasts until static objects
    // are destroyed at exit. A static object whose construction finished before the first call
    // here is destroyed after the tables, so its destructor must not use them.
    return tables;
}

} // namespace ov::line_a::douyin
