if (typeof module === 'object' && module && module.exports) {
  module.exports = { StudioState: StudioState, RequestClient: RequestClient, MX: MX, ColourRules: ColourRules, BeautyItems: BeautyItems, NoticeRules: NoticeRules, PointControl: PointControl, ProfileRules: ProfileRules, ShotRules: ShotRules };
}
