/*
 * Translates the engine's built-in Japanese form texts for the Chinese editions through one fixed
 * table, and leaves them alone in every other edition. A lookup first tries the whole text.
 * Failing that, each run of ASCII digits becomes "%d", that pattern is looked up, and the digits
 * are put back into the translation in order. BuiltInText and BuiltInTextUtf8 wrap this for texts
 * that start as CP932 or UTF-8 and must end in the edition's encoding.
 */
#include "platform/FormTexts.h"

#include <algorithm>
#include <vector>

#include "base/Edition.h"
#include "platform/DialogText.h"
#include "platform/TextCodec.h"

namespace zel {

namespace {

struct TFormText {
  const char* japanese;
  const char* chinese;
};

// Sorted by the Japanese text (bytes), for a binary search.
std::vector<TFormText> SortedTable() {
  // The rows may be written in any order, because the sort below arranges them for Find's binary
  // search.
  std::vector<TFormText> t = {
      {" ミリ秒", " 毫秒"},
      {"%d ミリ秒", "%d 毫秒"},
      {"CRCチェック", "CRC校验"},
      {"CRCチェックを設定します。", "设置CRC校验。"},
      {"FPSの上限を設定します。", "设置FPS的上限。"},
      {"FPSリミッタ", "FPS限制"},
      {"なし", "无"},
      {"インターレース", "隔行扫描"},
      {"インターレースを設定します。", "设置隔行扫描。"},
      {"ウインドウモード", "窗口模式"},
      {"オプション", "选项"},
      {"カラーモード", "颜色模式"},
      {"カラーモードを設定します。", "设置颜色模式。"},
      {"カーソルスピード", "光标速度"},
      {"キャッシュサイズ", "缓存大小"},
      {"キャプション", "说明"},
      {"キャンセル", "取消"},
      {"クイックロード", "快速读档"},
      {"クオリティ", "质量"},
      {"クリックの待ち時間", "点击等待时间"},
      {"クリップボードにコピー", "复制到剪贴板"},
      {"グラフィック", "图形"},
      {"ゲームパッド", "游戏手柄"},
      {"ゲームパッドを設定します。", "设置游戏手柄。"},
      {"ゲームパッド設定", "游戏手柄设置"},
      {"コンフィグ設定", "环境设置"},
      {"サウンド", "声音"},
      {"サウンドバッファ", "声音缓冲"},
      {"サウンドバッファの長さを設定します。", "设置声音缓冲的长度。"},
      {"サーフェスの場所を設定します。", "设置绘图表面的位置。"},
      {"システム", "系统"},
      {"システムメモリ", "系统内存"},
      {"ショートカット", "快捷键"},
      {"スタイル", "样式"},
      {"タイトル", "标题"},
      {"テキストを入力してください", "请输入文本"},
      {"テキスト入力", "文本输入"},
      {"テキスト入力ダイアログ", "文本输入对话框"},
      {"デッドゾーン", "死区"},
      {"デフォルト", "默认"},
      {"ハイカラー", "高彩色"},
      {"フォント", "字体"},
      {"フォント設定", "字体设置"},
      {"フルカラー", "真彩色"},
      {"フルスクリーン", "全屏"},
      {"プレビュー", "预览"},
      {"ホイールアップ", "滚轮向上"},
      {"ホイールクリック", "滚轮点击"},
      {"ホイールダウン", "滚轮向下"},
      {"ボイス", "语音"},
      {"ボイスの音量", "语音音量"},
      {"ボタン", "按钮"},
      {"ボタン設定", "按钮设置"},
      {"マウス", "鼠标"},
      {"マウスのキー設定を初期設定に戻します。宜しいですか？",
       "将鼠标的按键设置恢复为初始设置。确定吗？"},
      {"マウスの設定を初期状態に戻します", "将鼠标的设置恢复为初始状态"},
      {"ミュート", "静音"},
      {"ムービーの再生方法を設定します。", "设置影片的播放方式。"},
      {"メッセージ", "文字"},
      {"メッセージ スピード", "文字速度"},
      {"メッセージウインドの不透明度", "文字窗口的不透明度"},
      {"ロードする", "读档"},
      {"一秒間に進む移動量を設定します。", "设置光标每秒移动的距离。"},
      {"以上", "以上"},
      {"使用しない", "不使用"},
      {"使用しない（ムービースキップ）", "不使用（跳过影片）"},
      {"使用する", "使用"},
      {"使用禁止文字が含まれています。", "含有禁止使用的字符。"},
      {"入力してください", "请输入"},
      {"入力してください。", "请输入。"},
      {"初期設定に戻す", "恢复初始设置"},
      {"効果音の音量", "音效音量"},
      {"勝手にカーソルが動く場合は高めに設定してください。", "光标自行移动时，请设得高一些。"},
      {"右クリック", "右键点击"},
      {"太字", "粗体"},
      {"左クリック", "左键点击"},
      {"強い", "强"},
      {"影をつける", "加阴影"},
      {"情報", "信息"},
      {"文字を入力してください", "请输入文字"},
      {"普通", "普通"},
      {"最大%d文字(%dバイト文字は%d文字)までです。", "最多%d个字符（%d字节字符为%d个）。"},
      {"最大%d文字(２バイト文字は%d文字)までです。", "最多%d个字符（双字节字符为%d个）。"},
      {"最大%d文字まで", "最多%d个字符"},
      {"更新", "更新"},
      {"書体", "字体名"},
      {"標準", "标准"},
      {"画質優先", "画质优先"},
      {"画面モード", "画面模式"},
      {"画面モードを設定します。", "设置画面模式。"},
      {"短い", "短"},
      {"終了", "退出"},
      {"縁をつける", "加描边"},
      {"縁取りの太さ", "描边粗细"},
      {"色", "颜色"},
      {"色変更", "更改颜色"},
      {"設定", "确定"},
      {"設定完了", "设置完成"},
      {"起動", "启动"},
      {"起動設定", "启动设置"},
      {"速度優先", "速度优先"},
      {"長い", "长"},
      {"音量", "音量"},
      {"[注意] 外字、制御文字、以下の文字は使用できません。",
       "[注意] 不能使用外字、控制字符及以下字符。"},
      {"■スクリプトエラー", "■脚本错误"},
      {"１文字の待ち時間", "每字等待时间"},
      {"ＢＧＭの音量", "ＢＧＭ音量"},
      {"ＯＫ", "确定"},
  };
  // Raw bytes are compared through string_view, the same comparison Find uses; a different order
  // here would make lookups miss.
  std::sort(t.begin(), t.end(), [](const TFormText& a, const TFormText& b) {
    return std::string_view(a.japanese) < std::string_view(b.japanese);
  });
  return t;
}

const char* Find(std::string_view japanese) {
  // The table is built once, on first use.
  static const std::vector<TFormText> table = SortedTable();
  auto it = std::lower_bound(table.begin(), table.end(), japanese,
                             [](const TFormText& e, std::string_view key) {
                               return std::string_view(e.japanese) < key;
                             });
  // lower_bound finds the first entry not less than the key, and only an exact match counts, so a
  // text that is merely a prefix of an entry finds nothing.
  return it != table.end() && japanese == it->japanese ? it->chinese : nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string EditionFormText(std::string_view utf8) {
  // Non-Chinese editions get the text back as given, with no table lookup.
  if (!IsChineseEdition()) return std::string(utf8);
  // The exact match is tried first, so a text without digits needs only this one lookup.
  if (const char* exact = Find(utf8)) return exact;
  // The digits of a formatted text taken out, the pattern looked up, the digits put back.
  std::string pattern;
  std::vector<std::string_view> numbers;
  // Digits are ASCII bytes, while every byte of a multi-byte UTF-8 character is 0x80 or above, so
  // no character is split or taken for a digit. For example, "最大20文字まで" becomes "最大%d文字まで" with
  // numbers {"20"}, which finds "最多%d个字符" and yields "最多20个字符".
  for (size_t i = 0; i < utf8.size();) {
    if (!IsDigit(utf8[i])) {
      pattern += utf8[i++];
      continue;
    }
    const size_t start = i;
    while (i < utf8.size() && IsDigit(utf8[i])) ++i;
    numbers.push_back(utf8.substr(start, i - start));
    pattern += "%d";
  }
  // A text without digits has already missed the exact lookup, so it is returned unchanged.
  const char* found = numbers.empty() ? nullptr : Find(pattern);
  if (!found) return std::string(utf8);
  std::string out;
  size_t next = 0;
  for (std::string_view f(found); !f.empty();) {
    // Each "%d" in the translation takes the next number in source order, and a "%d" beyond the
    // numbers found is copied as it stands.
    if (f.substr(0, 2) == "%d" && next < numbers.size()) {
      out += numbers[next++];
      f.remove_prefix(2);
    } else {
      out += f.front();
      f.remove_prefix(1);
    }
  }
  return out;
}

std::string BuiltInText(std::string_view cp932) {
  if (!IsChineseEdition()) return std::string(cp932);
  // CP932 is decoded to UTF-8 only in the Chinese editions; every other edition gets its bytes
  // back untouched.
  return BuiltInTextUtf8(ToUtf8(cp932, "CP932"));
}

std::string BuiltInTextUtf8(std::string_view utf8) {
  // The UTF-8 goes through EditionFormText first, so texts in the non-Chinese editions still pass
  // through the encoding step.
  return EditionBytesLossy(EditionFormText(utf8));
}

}  // namespace zel
