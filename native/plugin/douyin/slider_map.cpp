// The slider map: one row per Douyin slider the import knows, with the filter setting it feeds.
#include "douyin/slider_map.h"

#include <map>
#include <string_view>

namespace ov::line_a::douyin {

namespace {

// Rows of this family write "face_shape_" plus the target, with "_l" and "_r" when two-sided, and
// set no "_enabled" key. A row that allows negative values also needs its target in the name list
// behind isBiFace, or the final clamp cuts the value to 0.
constexpr MapFamily F = MapFamily::FaceShape;
// These rows write target "_enabled" and "_strength" keys. Those with a target all allow negative
// values, and their key names match none of the prefixes held at 0, so SlimWaist at -20 stays -20
// in waist_strength.
constexpr MapFamily B = MapFamily::Body;
// This family switches the filter's look on and picks its mode from the target's name, so a new
// target needs its own mode number in CardWriter::write; a name other than "warm" or "cool" gets
// mode 3.
constexpr MapFamily L = MapFamily::Look;
// Keys are formed as for body rows, but none of these rows goes below 0. A new target also needs
// its prefix in zeroFloor if its sum must stay at or above 0. Two rows may share a target, as
// Smooth_ALL and smooth do with "uniform"; their values are then added, so 30 and 20 give 50.
constexpr MapFamily E = MapFamily::Beauty;

// key, label, family, target, twoSided, allowsNegative, side, sign
constexpr MapRow kRows[] = {
    {"Face_all", "瘦脸·自然脸", F, "thin", true, true, 0, 1},
    {"Face_all_live_left", "瘦左脸", F, "thin", true, true, 'l', 1},
    {"Face_all_live_right", "瘦右脸", F, "thin", true, true, 'r', 1},
    {"Boy_Face", "瘦脸·男神脸", F, "thin", true, true, 0, 1},
    {"Gril_Face", "瘦脸·女神脸", F, "thin", true, true, 0, 1},
    {"Natrual_Face", "瘦脸·自然脸", F, "thin", true, true, 0, 1},
    {"Internal_Deform_Face", "小脸", F, "small", false, true, 0, 1},
    {"Internal_Deform_CutFace", "窄脸", F, "narrow", false, true, 0, 1},
    {"Internal_Deform_Zoom_Jawbone", "瘦下颌骨", F, "jawbone", true, true, 0, 1},
    {"Internal_Deform_Zoom_Cheekbone", "瘦颧骨", F, "cheekbone", true, true, 0, 1},
    {"Internal_Deform_Chin", "下巴", F, "chin", false, true, 0, 1},
    {"banlv_jianxiaba_v8", "尖下巴", F, "vface", true, true, 0, 1},
    {"banlv_jianxiabazuobian_v8", "尖下巴·左", F, "vface", true, true, 'l', 1},
    {"banlv_jianxiabayoubian_v8", "尖下巴·右", F, "vface", true, true, 'r', 1},
    {"Internal_Deform_Forehead", "额头", F, "hairline", false, true, 0, 1},
    {"banlv_etougaodu_v8", "额高", F, "upper", false, true, 0, 1},
    {"fd_proportion_upper_atrium_v6", "上庭", F, "upper", false, true, 0, 1},
    {"banlv_zhongting_v8", "中庭", F, "middle", false, true, 0, 1},
    {"fd_proportion_lower_atrium_v6", "下庭", F, "lower", false, true, 0, 1},
    {"banlv_etoukuandu_v8", "额宽", F, "forehead", false, true, 0, 1},
    {"banlv_taiyangxue_v8", "太阳穴", F, "temple", false, true, 0, 1},
    {"smaller_head_v8", "头包脸", B, "small_head", false, true, 0, 1},
    {"small_face", "头包脸（旧）", B, "small_head", false, true, 0, 1},
    {"zhibobanlv_bazhanglian", "巴掌脸", F, "small", false, true, 0, 1},
    {"BigEye", "大眼", F, "bigeye", true, false, 0, 1},
    {"BigEye_live_left", "大眼·左眼", F, "bigeye", true, false, 'l', 1},
    {"BigEye_live_right", "大眼·右眼", F, "bigeye", true, false, 'r', 1},
    {"Internal_Eye_Spacing", "眼睛距离", F, "eyedist", true, true, 0, 1},
    {"Internal_Deform_MoveEye", "眼睛上下", F, "eyeheight", true, true, 0, 1},
    {"wry_eye_all_v6", "眼倾斜", F, "eyetilt", true, true, 0, 1},
    {"fd_inner_corner_v6", "内眼角", F, "eyecorner", true, false, 0, 1},
    {"fd_outer_corner_inout_v6", "外眼角", F, "eyecorner", true, false, 0, 1},
    {"fd_lower_eyelid", "眼睑下至", F, "lowerlid", true, true, 0, 1},
    {"fd_pupil", "瞳孔大小", F, nullptr, false, false, 0, 1},
    {"Internal_Deform_Nose", "瘦鼻", F, "nosethin", false, false, 0, 1},
    {"Internal_Deform_MovNose", "长鼻", F, "noseheight", false, true, 0, 1},
    {"fd_nose_root", "山根", F, "root", false, false, 0, 1},
    {"fd_nose_bridge_v6", "鼻梁", F, "bridge", false, false, 0, 1},
    {"fd_nose_size", "鼻翼", F, "nosesize", false, true, 0, -1},
    {"fd_nose_rotate_v6", "正鼻", F, "noserot", false, true, 0, 1},
    {"Mouth_ALL", "嘴形", F, "mouthsize", false, true, 0, 1},
    {"Internal_Deform_MovMouth", "人中", F, "mouthheight", false, true, 0, 1},
    {"wry_mouth_all_v6", "嘴倾斜", F, "mouthtilt", false, true, 0, 1},
    {"fd_mouse_corner_under_lip_line_v6", "微笑唇", F, "smilelip", true, false, 0, 1},
    {"banlv_mchun_v8", "m唇", F, "mlip", false, true, 0, 1},
    {"banlv_fengshangchun_v8", "m唇·上唇", F, "lips", false, true, 0, 1},
    {"banlv_fengxiachun_v8", "m唇·下唇", F, "lips", false, true, 0, 1},
    {"fd_brow_position_v6", "眉毛高低", F, "browheight", true, true, 0, 1},
    {"fd_brow_distance_v6", "眉距", F, "browdist", true, true, 0, 1},
    {"fd_brow_ridge_v6", "眉峰", F, "browpeak", true, true, 0, 1},
    {"fd_brow_tilt_v6", "眉倾斜", F, "browtilt", true, true, 0, 1},
    {"fd_brow_size_v6", "眉毛粗细", F, "browthick", true, true, 0, 1},
    {"Smooth_ALL", "磨皮", E, "uniform", false, false, 0, 1},
    {"smooth", "磨皮（旧）", E, "uniform", false, false, 0, 1},
    {"Foundation_ALL", "美白", L, "cool", false, false, 0, 1},
    {"Clear_ALL", "清晰", E, "clarity", false, false, 0, 1},
    {"Teeth_ALL", "白牙", E, "teeth", false, false, 0, 1},
    {"removePouch", "黑眼圈", E, "undereye", false, false, 0, 1},
    {"Pouch_ALL", "黑眼圈（旧）", E, "undereye", false, false, 0, 1},
    {"removeNasolabialFolds", "法令纹", F, "nasolabial", false, false, 0, 1},
    {"NasolabialFolds_ALL", "法令纹（旧）", F, "nasolabial", false, false, 0, 1},
    {"DISTORTION_V3_ZOOM_FACE", "女神脸", F, "thin", true, true, 0, 1},
    {"Face_ALL_boy", "男神脸", F, "thin", true, true, 0, 1},
    {"Foundation_ALL_02", "美白·冷调", E, nullptr, false, false, 0, 1},
    {"Foundation_ALL_03", "美白·暖调", E, nullptr, false, false, 0, 1},
    {"sharpen", "锐化", E, nullptr, false, false, 0, 1},
    {"LongLeg", "长腿·智能识别", B, nullptr, false, false, 0, 1},
    {"ScreenScalePos", "手动拉腿·拉伸起点", B, nullptr, false, false, 0, 1},
    {"ScreenScaleIntensity", "手动拉腿·拉伸长度", B, nullptr, false, false, 0, 1},
    {"SmallHead", "小头", B, "small_head", false, true, 0, 1},
    {"SlimBody", "瘦身", B, "body_slim", false, true, 0, 1},
    {"SlimWaist", "瘦腰", B, "waist", false, true, 0, 1},
    {"WidenShoulder", "肩宽", B, "shoulder_width", false, true, 0, 1},
    {"OrthoShoulder", "直角肩", B, "shoulder_square", false, true, 0, 1},
    {"SlimArm", "瘦手臂", B, "arm_slim", false, true, 0, 1},
    {"SlimHip", "美胯", B, nullptr, false, false, 0, 1},
    {"SwanNeck", "天鹅颈", B, nullptr, false, false, 0, 1},
};

} // namespace

// The rows are copied once, on the first call, and the vector is const from then on. That matters
// to findRow, which hands out pointers to its elements: adding or removing rows at run time would
// leave those pointers dangling.
const std::vector<MapRow>& mapRows() {
    static const std::vector<MapRow> rows(std::begin(kRows), std::end(kRows));
    return rows;
}

// A returned pointer stays valid until the program's static objects are destroyed, so toOrvane can
// keep it in its average groups without copying the row. A null result is an ordinary outcome:
// toOrvane lists such a slider as unknown and goes on.
const MapRow* findRow(std::string_view sliderKey) {
    // The index is built by the lambda on the first call and only read afterwards; C++ makes that
    // first initialization safe when several threads arrive together. Its keys are views of string
    // literals, which outlive the map.
    static const std::map<std::string_view, const MapRow*> byKey = [] {
        std::map<std::string_view, const MapRow*> map;
        // emplace keeps an existing element, so if a key stood in the table twice, the earlier row
        // would win and the later one would never be found.
        for (const MapRow& row : mapRows())
            map.emplace(row.key, &row);
        return map;
    }();
    // Letter case counts: "Smooth_ALL" and "smooth" are separate rows, and "smooth_all" finds
    // nothing.
    const auto it = byKey.find(sliderKey);
    // The map stores pointers, so the result points at the row inside mapRows, not at a copy.
    return it == byKey.end() ? nullptr : it->second;
}

} // namespace ov::line_a::douyin
