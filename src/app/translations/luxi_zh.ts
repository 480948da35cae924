<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Cli</name>
    <message>
        <source>progress %1/%2</source>
        <translation>进度 %1/%2</translation>
    </message>
    <message>
        <source>luxi: interrupted again, ending at once</source>
        <translation>luxi：再次中断，立即结束</translation>
    </message>
    <message>
        <source>luxi export: %1</source>
        <translation>luxi export：%1</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 需要一个值</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 不带值</translation>
    </message>
    <message>
        <source>cannot read the links from %1</source>
        <translation>无法从 %1 读取链接</translation>
    </message>
    <message>
        <source>%1 needs a name</source>
        <translation>%1 需要一个名称</translation>
    </message>
    <message>
        <source>--log needs a file name</source>
        <translation>--log 需要一个文件名</translation>
    </message>
    <message>
        <source>--retries takes a whole number from 0</source>
        <translation>--retries 需要一个不小于 0 的整数</translation>
    </message>
    <message>
        <source>unknown argument %1</source>
        <translation>未知参数 %1</translation>
    </message>
    <message>
        <source>give either --links or --shop</source>
        <translation>请给出 --links 或 --shop（二者选一）</translation>
    </message>
    <message>
        <source>%1 is required</source>
        <translation>缺少 %1</translation>
    </message>
    <message>
        <source>--out must name a file ending in .csv</source>
        <translation>--out 须是以 .csv 结尾的文件名</translation>
    </message>
    <message>
        <source>luxi export: cannot write the log file %1</source>
        <translation>luxi export：无法写入日志文件 %1</translation>
    </message>
    <message>
        <source>adding links: %1 found</source>
        <translation>正在添加链接：已找到 %1 个</translation>
    </message>
    <message>
        <source>given up after %1 failed tries: %2  %3</source>
        <translation>失败 %1 次后放弃：%2  %3</translation>
    </message>
    <message>
        <source>stopping: the items being downloaded are finished and written (Ctrl-C again ends at once)</source>
        <translation>正在停止：正在下载的宝贝下载完并写入后结束（再按 Ctrl-C 立即结束）</translation>
    </message>
    <message>
        <source>luxi export: %1 of %2 items written to %3</source>
        <translation>luxi export：%2 个宝贝中的 %1 个已写入 %3</translation>
    </message>
    <message>
        <source> (%1 of them already there)</source>
        <translation>（其中 %1 个原已在文件中）</translation>
    </message>
    <message>
        <source>, %1 not added (%2)</source>
        <translation>，%1 个未添加（%2）</translation>
    </message>
    <message>
        <source>, %1 given up (%2)</source>
        <translation>，%1 个已放弃（%2）</translation>
    </message>
    <message>
        <source>, stopped</source>
        <translation>，已停止</translation>
    </message>
    <message>
        <source>luxi export: no item found</source>
        <translation>luxi export：没有找到宝贝</translation>
    </message>
    <message>
        <source>1 item found</source>
        <translation>找到 1 个宝贝</translation>
    </message>
    <message>
        <source>%1 items found</source>
        <translation>找到 %1 个宝贝</translation>
    </message>
    <message>
        <source>luxi export: stopped while adding links</source>
        <translation>luxi export：添加链接时已停止</translation>
    </message>
    <message>
        <source>1 id given, %1 added</source>
        <translation>给出 1 个 id，已添加 %1 个</translation>
    </message>
    <message>
        <source>%1 ids given, %2 added</source>
        <translation>给出 %1 个 id，已添加 %2 个</translation>
    </message>
    <message>
        <source>; not added: %1</source>
        <translation>；未添加：%1</translation>
    </message>
    <message>
        <source>luxi export: stopped before the export started</source>
        <translation>luxi export：导出开始前已停止</translation>
    </message>
    <message>
        <source>luxi list: %1</source>
        <translation>luxi list：%1</translation>
    </message>
    <message>
        <source>luxi list: cannot write the items</source>
        <translation>luxi list：无法写出宝贝</translation>
    </message>
    <message>
        <source>luxi list: cannot write %1</source>
        <translation>luxi list：无法写入 %1</translation>
    </message>
    <message>
        <source>luxi list: %1 item listed</source>
        <translation>luxi list：列出 %1 个宝贝</translation>
    </message>
    <message>
        <source>luxi list: %1 items listed</source>
        <translation>luxi list：列出 %1 个宝贝</translation>
    </message>
    <message>
        <source>luxi list: %1 item written to %2</source>
        <translation>luxi list：%1 个宝贝已写入 %2</translation>
    </message>
    <message>
        <source>luxi list: %1 items written to %2</source>
        <translation>luxi list：%1 个宝贝已写入 %2</translation>
    </message>
    <message>
        <source>listing: %1/%2 pages, %3 items</source>
        <translation>列表：%1/%2 页，%3 个宝贝</translation>
    </message>
    <message>
        <source>%1: stopping the listing; the items found so far are kept (Ctrl-C again ends at once)</source>
        <translation>%1：正在停止查询；已找到的宝贝会保留（再按 Ctrl-C 立即结束）</translation>
    </message>
    <message>
        <source>%1: the query could not start</source>
        <translation>%1：查询无法开始</translation>
    </message>
    <message>
        <source>%1: the shop has no category &quot;%2&quot;; its categories:
%3</source>
        <translation>%1：店铺没有类别&quot;%2&quot;；它的类别有：
%3</translation>
    </message>
    <message>
        <source>%1: 1 listing page given up; their items are missing</source>
        <translation>%1：放弃了 1 个列表页，其中的宝贝缺失</translation>
    </message>
    <message>
        <source>%1: %2 listing pages given up; their items are missing</source>
        <translation>%1：放弃了 %2 个列表页，其中的宝贝缺失</translation>
    </message>
    <message>
        <source>%1: more than %2 listing pages; only the first %2 were read, the items of the others are missing</source>
        <translation>%1：列表页超过 %2 个；只读取了前 %2 个，其余各页的宝贝缺失</translation>
    </message>
    <message>
        <source>luxi: unknown command %1</source>
        <translation>luxi：未知命令 %1</translation>
    </message>
    <message>
        <source>luxi history: %1</source>
        <translation>luxi history：%1</translation>
    </message>
    <message>
        <source>--forget goes with --shop</source>
        <translation>--forget 须与 --shop 一起使用</translation>
    </message>
    <message>
        <source>luxi history: no shop %1 in the history (%2)</source>
        <translation>luxi history：历史中没有店铺 %1（%2）</translation>
    </message>
    <message>
        <source>luxi history: forgot the shop %1; its items are new again</source>
        <translation>luxi history：已忘记店铺 %1；它的宝贝又都是新的了</translation>
    </message>
    <message>
        <source>given up, it has no link: %1</source>
        <translation>已放弃，它没有链接：%1</translation>
    </message>
    <message>
        <source>, stopped at the marketplace&apos;s block page</source>
        <translation>，遇到市场的拦截页而停止</translation>
    </message>
    <message>
        <source>, stopped: the marketplace asks for verification; complete it in a browser on the marketplace, then run the command again</source>
        <translation>，已停止：淘宝网需要验证；请在浏览器中打开淘宝网完成验证，然后再运行该命令</translation>
    </message>
    <message>
        <source>%1: the listing ended early: %2 of %3 listing pages planned were read; the items of the others are missing</source>
        <translation>%1：查询提前结束：计划的 %3 个列表页中读取了 %2 个；其余各页的宝贝缺失</translation>
    </message>
    <message>
        <source>%1: nothing listed</source>
        <translation>%1：没有列出任何宝贝</translation>
    </message>
    <message>
        <source>%1: 1 listing&apos;s first page given up, so the number of its pages is unknown; their items are missing</source>
        <translation>%1：放弃了 1 个列表的第一页，它的页数不得而知；其中的宝贝缺失</translation>
    </message>
    <message>
        <source>%1: %2 listings&apos; first page given up, so the number of its pages is unknown; their items are missing</source>
        <translation>%1：放弃了 %2 个列表的第一页，它们的页数不得而知；其中的宝贝缺失</translation>
    </message>
    <message>
        <source>--by-category, --category and --new go with --shop</source>
        <translation>--by-category、--category 和 --new 须与 --shop 一起使用</translation>
    </message>
    <message>
        <source>luxi export: nothing new in the shop %1; no file written</source>
        <translation>luxi export：店铺 %1 没有新宝贝；没有写文件</translation>
    </message>
    <message>
        <source>Usage: luxi list --shop NAME [--by-category] [--category NAME] [--new] [--out FILE]

Lists the items of a shop as the window&apos;s &quot;不分类查&quot; and &quot;分类查&quot; do, without a display: the
same shop search, the same two workers reading the listing pages, the same run log lines and
messages.

  --shop NAME      the shop&apos;s name, as you would type it into the window&apos;s shop name box.
  --by-category    read the shop&apos;s category tree first and list its items category by
                   category, as &quot;分类查&quot; does; without it every item is listed as
                   &quot;不分类查&quot; lists them.
  --category NAME  only the items of one node of the category tree: a category, a category
                   group or a sub-category, named as the tree shows it (the first node of
                   that name) or by its path, group/sub-category (女装/其他); implies
                   --by-category. An unknown name ends with status 1, telling the
                   paths there are.
  --new            only the items never exported before, by any route, as the window&apos;s
                   &quot;只看新宝贝&quot; lists them (luxi history --help tells more). With nothing
                   new a line says so and nothing is written.
  --out FILE       write the items to FILE (replaced) instead of standard output.
  -h, --help       print this text.

Output: one line per item, each link once, in the order the category tree&apos;s top node (or the
node asked for) shows them: number, title, price, link, category, sub-category, separated by
tabs, in UTF-8. A tab or line break inside a text is written as a space.

Standard error shows the progress (listing pages read of those planned so far, items found),
every run log line and every message the window would show in a box.

Ctrl-C acts as the &quot;暂停&quot; button: the listing stops, the workers finish their pages and the
items found so far are printed; a second Ctrl-C ends the program at once.

Exit status: 0 every listing page was read; 1 no shop found, the marketplace not reached or
not answering the search, the shop&apos;s home page not read, the marketplace&apos;s block page, an
unknown category, the listing stopped, listing pages given up (after a few tries each; the
items found are still printed) or the output not written; 2 wrong usage.

Environment: LUXI_MARKETPLACE=host:port points the program at another marketplace server,
such as the local one of tools/market; LUXI_COOKIE_FILE names the cookie file to use instead
of the user&apos;s own, LUXI_HISTORY_FILE the shop history&apos;s file.
</source>
        <translation>用法：luxi list --shop 店铺名 [--by-category] [--category 类别名] [--new] [--out 文件]

不用显示器，像窗口的&quot;不分类查&quot;和&quot;分类查&quot;那样列出一个店铺的宝贝：同样的店铺搜索，同样由
两个工作线程读取列表页，同样的运行日志和消息。

  --shop 店铺名      店铺的名字，和在窗口的店铺名框中输入的一样。
  --by-category      先读取店铺的类别树，再按类别逐一列出宝贝，和&quot;分类查&quot;一样；不加此项
                     时，像&quot;不分类查&quot;那样列出所有宝贝。
  --category 类别名  只列出类别树中一个节点的宝贝：一个类别、一个类别组或一个子类别，名字
                     与类别树所示相同（同名时取第一个节点），或用它的路径&quot;类别组/子类别&quot;
                     （女装/其他）；隐含 --by-category。名字不存在时以状态 1 结束，并列出
                     类别树的各条路径。
  --new              只列出以前从未以任何方式导出过的宝贝，和窗口的&quot;只看新宝贝&quot;一样（详见
                     luxi history --help）。没有新宝贝时有一行说明，不写出任何内容。
  --out 文件         把宝贝写入该文件（替换原有文件），而不是标准输出。
  -h, --help         显示本说明。

输出：每个宝贝一行，每个链接只出现一次，顺序与类别树的顶层节点（或所选节点）所示相同：
序号、标题、价格、链接、类别、子类别，以制表符分隔，UTF-8 编码。文本中的制表符或换行写成
空格。

标准错误输出显示进度（已读的列表页数与目前计划的页数、已找到的宝贝数）、每一行运行日志，
以及窗口会在消息框中显示的每一条消息。

Ctrl-C 相当于&quot;暂停&quot;按钮：查询停止，工作线程读完手头的页面，打印目前已找到的宝贝；再按一
次 Ctrl-C 立即结束程序。

退出状态：0 所有列表页都已读取；1 没有找到店铺、连不上市场或市场不回应搜索、店铺首页未能
读取、市场的拦截页、类别不存在、查询被停止、有列表页被放弃（每页尝试几次之后；已找到的宝贝
照样打印）或输出未能写出；2 用法错误。

环境变量：LUXI_MARKETPLACE=主机:端口 让程序连接另一个市场服务器，例如 tools/market 的本机
市场；LUXI_COOKIE_FILE 指定使用的 cookie 文件，代替用户自己的；LUXI_HISTORY_FILE 指定店铺
历史的文件。
</translation>
    </message>
    <message>
        <source>Usage: luxi list --shop NAME [--by-category] [--category NAME] [--new] [--out FILE]
luxi list --help tells more.
</source>
        <translation>用法：luxi list --shop 店铺名 [--by-category] [--category 类别名] [--new] [--out 文件]
luxi list --help 给出详细说明。
</translation>
    </message>
    <message>
        <source>luxi list: nothing new in the shop %1; nothing written</source>
        <translation>luxi list：店铺 %1 没有新宝贝；没有写出任何内容</translation>
    </message>
    <message>
        <source>%1: the shop history cannot be read, so new items cannot be told</source>
        <translation>%1：无法读取店铺历史，因此无法分辨新宝贝</translation>
    </message>
    <message>
        <source>luxi export: every item is already in %1; nothing was written</source>
        <translation>luxi export：所有宝贝都已在 %1 中，没有写入新内容</translation>
    </message>
    <message>
        <source>, %1 missing some pictures (%2)</source>
        <translation>，%1 个宝贝缺少部分图片（%2）</translation>
    </message>
    <message>
        <source>, %1 without any picture (%2)</source>
        <translation>，%1 个宝贝没有图片（%2）</translation>
    </message>
    <message>
        <source>given up at once (%1): %2  %3</source>
        <translation>立即放弃（%1）：%2  %3</translation>
    </message>
    <message>
        <source>, stopped: the marketplace could not be reached; run the same command with --resume later to go on</source>
        <translation>，已停止：无法连接到淘宝网；稍后加上 --resume 再运行同一命令即可继续</translation>
    </message>
    <message>
        <source>: the marketplace could not be reached</source>
        <translation>：无法连接到淘宝网</translation>
    </message>
    <message>
        <source>%1: the listing ended before any listing page was read</source>
        <translation>%1：查询在读取任何宝贝列表页之前就结束了</translation>
    </message>
    <message>
        <source>--resume and --overwrite do not go together</source>
        <translation>--resume 和 --overwrite 不能同时使用</translation>
    </message>
    <message>
        <source>luxi export: the export into %1 is unfinished (%2 items written); add --resume to go on with it or --overwrite to replace it</source>
        <translation>luxi export：写入 %1 的导出未完成（已写入 %2 个宝贝）；加上 --resume 继续它，或加上 --overwrite 替换它</translation>
    </message>
    <message>
        <source>luxi export: %1 holds items of another export, not among those given; --resume goes on only with the same items. The file is left as it was (--overwrite replaces it)</source>
        <translation>luxi export：%1 中是另一次导出的宝贝，不在所给宝贝之列；--resume 只能继续同样的宝贝。文件保持原样（--overwrite 会替换它）</translation>
    </message>
    <message>
        <source>%1 picture %2</source>
        <translation>%1 第 %2 张图片</translation>
    </message>
    <message>
        <source>%1 repeated ids skipped: one row per item</source>
        <translation>略过了 %1 个重复的 id：每个宝贝一行</translation>
    </message>
    <message>
        <source>%1: %2 history records could not be written; kept in %3 and written by the next run that opens the history</source>
        <translation>%1：%2 条历史记录未能写入；已保存在 %3 中，由下一个打开历史的程序补写</translation>
    </message>
    <message>
        <source>%1: %2 history records could not be written, nor kept in %3</source>
        <translation>%1：%2 条历史记录未能写入，也未能保存到 %3 中</translation>
    </message>
    <message>
        <source>luxi check: %1</source>
        <translation>luxi check：%1</translation>
    </message>
    <message>
        <source>%1 cells instead of 40</source>
        <translation>%1 个单元格，应为 40 个</translation>
    </message>
    <message>
        <source>text that is not GBK</source>
        <translation>不是 GBK 文字</translation>
    </message>
    <message>
        <source>a line break inside the cell</source>
        <translation>单元格内有换行</translation>
    </message>
    <message>
        <source>the same item as line %1</source>
        <translation>与第 %1 行是同一个宝贝</translation>
    </message>
    <message>
        <source>picture %1 is not in the picture folder</source>
        <translation>图片 %1 不在图片文件夹中</translation>
    </message>
    <message>
        <source>picture %1 is empty</source>
        <translation>图片 %1 是空文件</translation>
    </message>
    <message>
        <source>picture %1 is not a JPEG</source>
        <translation>图片 %1 不是 JPEG</translation>
    </message>
    <message>
        <source>picture %1 was left out by the export: %2</source>
        <translation>导出时略过了第 %1 张图片：%2</translation>
    </message>
    <message>
        <source>the title is empty</source>
        <translation>宝贝名称为空</translation>
    </message>
    <message>
        <source>the title has %1 bytes, over the marketplace&apos;s 60</source>
        <translation>宝贝名称有 %1 字节，超过市场的 60 字节</translation>
    </message>
    <message>
        <source>the price &quot;%1&quot; is not a positive number</source>
        <translation>价格“%1”不是正数</translation>
    </message>
    <message>
        <source>the quantity &quot;%1&quot; is not a whole number</source>
        <translation>数量“%1”不是整数</translation>
    </message>
    <message>
        <source>notice: no picture; the item&apos;s page had none</source>
        <translation>提示：没有图片；宝贝页面没有图片</translation>
    </message>
    <message>
        <source>notice: no picture</source>
        <translation>提示：没有图片</translation>
    </message>
    <message>
        <source>notice: &quot;%1&quot; is neither 0 (全新) nor 1 (二手)</source>
        <translation>提示：“%1”既不是 0（全新）也不是 1（二手）</translation>
    </message>
    <message>
        <source>one file at a time: %1</source>
        <translation>一次只检查一个文件：%1</translation>
    </message>
    <message>
        <source>which file? Name the CSV file to check</source>
        <translation>检查哪个文件？请给出要检查的 CSV 文件</translation>
    </message>
    <message>
        <source>luxi check: cannot read %1</source>
        <translation>luxi check：无法读取 %1</translation>
    </message>
    <message>
        <source>%1 problems, %2 notices</source>
        <translation>%1 个问题，%2 条提示</translation>
    </message>
    <message>
        <source>Usage: luxi history [--shop NAME [--forget]] [--tsv]

Shows what the shop history remembers: every item a listing of a shop found, and when it
was last exported and into which file. An item never exported, by any route, is new to
luxi list --new and luxi export --new. Reads the history&apos;s file alone; no network.

  (nothing)      the shops remembered, one per line: name, address, items, items exported.
  --shop NAME    the shop&apos;s items, one per line in the order they were first listed: id,
                 title, price, first listed, last listed, last exported (empty: never),
                 file.
  --forget       with --shop: forgets the shop and the items no other shop lists, so that
                 they are all new again.
  --tsv          no header line: only the tab-separated lines, for other programs.
  -h, --help     print this text.

Output is tab-separated, after a header line naming the columns; times are local,
YYYY-MM-DD HH:MM:SS. It is in GBK (GB18030) under a locale whose codeset is GBK, GB2312
or GB18030, in UTF-8 otherwise.

Exit status: 0 done; 1 no shop of that name, or the history could not be read or written;
2 wrong usage.

Environment: LUXI_HISTORY_FILE names the history&apos;s file instead of the user&apos;s own
(history.sqlite in $XDG_DATA_HOME/luxi or ~/.local/share/luxi; LUXI_COOKIE_FILE does not move it).
</source>
        <translation>用法：luxi history [--shop 店铺名 [--forget]] [--tsv]

显示店铺历史记住的内容：每次查询一个店铺找到的每个宝贝，以及它最后一次导出的时间和导出到的
文件。从未以任何方式导出过的宝贝，对 luxi list --new 和 luxi export --new 来说是新的。只读取
历史文件；不联网。

  （不加选项）   记住的店铺，每行一个：店铺名、地址、宝贝数、已导出的宝贝数。
  --shop 店铺名  该店铺的宝贝，按首次列出的顺序每行一个：id、标题、价格、首次列出、最后列出、
                 最后导出（空：从未导出）、文件。
  --forget       与 --shop 一起：忘记该店铺，以及没有其他店铺列出的宝贝，让它们重新都是新的。
  --tsv          不输出标题行：只有以制表符分隔的各行，供其他程序读取。
  -h, --help     显示本说明。

输出以制表符分隔，第一行是各列的标题；时间为本地时间，YYYY-MM-DD HH:MM:SS。区域设置的字符集
为 GBK、GB2312 或 GB18030 时输出为 GBK（GB18030），否则为 UTF-8。

退出状态：0 完成；1 没有这个名字的店铺，或历史无法读取或写入；2 用法错误。

环境变量：LUXI_HISTORY_FILE 指定历史文件，代替用户自己的（$XDG_DATA_HOME/luxi 或 ~/.local/share/luxi
中的 history.sqlite；LUXI_COOKIE_FILE 不会改变它的位置）。
</translation>
    </message>
    <message>
        <source>Usage: luxi history [--shop NAME [--forget]] [--tsv]
luxi history --help tells more.
</source>
        <translation>用法：luxi history [--shop 店铺名 [--forget]] [--tsv]
luxi history --help 给出详细说明。
</translation>
    </message>
    <message>
        <source>shop	address	items	exported</source>
        <translation>店铺	地址	宝贝	已导出</translation>
    </message>
    <message>
        <source>id	title	price	first listed	last listed	last exported	file</source>
        <translation>id	标题	价格	首次列出	最后列出	最后导出	文件</translation>
    </message>
    <message>
        <source>Usage: luxi check FILE.csv [--pictures DIR] [--fetch-missing]

Checks a bulk-upload CSV (ours or another tool&apos;s: 40 columns, GBK) before it is uploaded,
with its pictures and, when it describes the file, the export record beside them. Reads the
files alone; no network unless --fetch-missing is given.

  --pictures DIR   the picture folder (else FILE beside FILE.csv, where luxi export puts it).
  --fetch-missing  first fetch the pictures the export record says were left out: each from
                   the address kept, or when that is refused or fails, from the item&apos;s page
                   read again by its id. The 新图片 cells of their items and the record are
                   rewritten through new files renamed into place, so a stop at any moment
                   leaves the files as they were or as they become. Refused while an export
                   writes the file (status 1). Then the file is checked.
  -h, --help       print this text.

Prints one line per finding, LINE&lt;TAB&gt;COLUMN&lt;TAB&gt;text (LINE: the line on which the row
starts, the header is line 1; COLUMN: the header&apos;s name, - for the whole line), then a count.
Problems: a wrong number of cells, text that is not GBK, a line break inside a cell, the same
item twice, a picture missing, empty, not a JPEG or left out by the export, an empty title or
one over 60 bytes, a price that is not a positive number, a quantity that is not a whole
number. Notices: a row without any picture, a 新旧程度 other than 0 (全新) or 1 (二手).

Exit status: 0 no problem (notices aside); 1 problems, or another export writes the file;
2 the file cannot be read, or wrong usage.
</source>
        <translation>用法：luxi check 文件.csv [--pictures 文件夹] [--fetch-missing]

在上传之前检查一个批量上传 CSV 文件（本程序或其他工具写的：40 列，GBK），连同它的图片，
以及图片旁边的导出记录（当它描述的正是这个文件时）。只读取这些文件；除非给出
--fetch-missing，不联网。

  --pictures 文件夹  图片文件夹（默认是 文件.csv 旁边的 文件，luxi export 放图片的地方）。
  --fetch-missing    先补全导出记录中说被略过的图片：每张从记录保留的地址下载，该地址被拒绝
                     或下载失败时，按宝贝 id 重新读取宝贝页面，从中下载。这些宝贝的新图片
                     单元格和导出记录通过新文件改名替换，所以任何时刻中断，文件要么保持原样，
                     要么已经完成。有导出正在写入这个文件时拒绝（状态 1）。然后检查文件。
  -h, --help         显示本说明。

每个发现输出一行：行号&lt;TAB&gt;列&lt;TAB&gt;说明（行号：该行开始的行，表头是第 1 行；列：表头中的
列名，整行为 -），最后一行是计数。
问题：单元格数目不对、不是 GBK 的文字、单元格内有换行、同一个宝贝出现两次、图片缺失、为空、
不是 JPEG 或导出时被略过、宝贝名称为空或超过 60 字节、价格不是正数、数量不是整数。
提示：一行没有任何图片、新旧程度既不是 0（全新）也不是 1（二手）。

退出状态：0 没有问题（提示不算）；1 有问题，或另一个导出正在写入这个文件；2 无法读取文件，
或用法错误。
</translation>
    </message>
    <message>
        <source>Usage: luxi check FILE.csv [--pictures DIR] [--fetch-missing]
luxi check --help tells more.
</source>
        <translation>用法：luxi check 文件.csv [--pictures 文件夹] [--fetch-missing]
luxi check --help 有更多说明。
</translation>
    </message>
    <message>
        <source>luxi check: fetched %1</source>
        <translation>luxi check：已补全 %1</translation>
    </message>
    <message>
        <source>luxi check: still left out: %1 (%2)</source>
        <translation>luxi check：仍未补全：%1（%2）</translation>
    </message>
    <message>
        <source>luxi check: another export is writing %1; nothing was fetched</source>
        <translation>luxi check：另一个导出正在写入 %1，没有补全任何图片</translation>
    </message>
    <message>
        <source>luxi check: no export record describes %1, so no picture is known to be left out</source>
        <translation>luxi check：没有与 %1 相符的导出记录，不知道缺少哪些图片</translation>
    </message>
    <message>
        <source>luxi check: cannot write %1 or its pictures; the files are as they were</source>
        <translation>luxi check：无法写入 %1 或它的图片，文件保持原样</translation>
    </message>
    <message>
        <source>luxi check: %1 of %2 pictures left out fetched</source>
        <translation>luxi check：补全了缺少的 %2 张图片中的 %1 张</translation>
    </message>
    <message>
        <source>luxi check: the marketplace asks for verification; the pictures after it were not tried</source>
        <translation>luxi check：淘宝网需要验证，其后的图片没有尝试</translation>
    </message>
    <message>
        <source>luxi check: the marketplace refused access; the pictures after it were not tried</source>
        <translation>luxi check：淘宝网拒绝访问，其后的图片没有尝试</translation>
    </message>
    <message>
        <source>Usage: luxi                 open the window
       luxi list ...        list a shop&apos;s items without a display
       luxi export ...      export items to a CSV file without a display
       luxi history ...     show or forget what the shop history remembers
       luxi check FILE.csv  name every problem of a CSV file and its pictures by line, or
                            fetch the pictures an export left out (--fetch-missing)
       luxi --help          print this text and the options of every command
       luxi --demo-shops &apos;A,B&apos;  open the window for the demo: its run log names the
                            marketplace of LUXI_MARKETPLACE and the shops A and B, and
                            the shop name box holds A (tools/demo.sh, 鹭溪（演示）)
</source>
        <translation>用法：luxi                 打开窗口
      luxi list ...        不用显示器，列出店铺的宝贝
      luxi export ...      不用显示器，把宝贝导出为 CSV 文件
      luxi history ...     显示或忘记店铺历史记住的内容
      luxi check 文件.csv  按行指出 CSV 文件及其图片的每个问题，或补全导出时
                           略过的图片（--fetch-missing）
      luxi --help          显示本说明以及各命令的选项
      luxi --demo-shops &apos;A,B&apos;  为演示打开窗口：运行日志写出 LUXI_MARKETPLACE 的市场和
                           店铺 A、B，店铺名输入框中是 A（tools/demo.sh、鹭溪（演示））
</translation>
    </message>
    <message>
        <source>%1: nothing new: %2 of %2 items exported before</source>
        <translation>%1：没有新宝贝（共%2个宝贝都已导出过）</translation>
    </message>
    <message>
        <source>%1: %2 new of %3 items</source>
        <translation>%1：共%3个宝贝，其中%2个是新宝贝</translation>
    </message>
    <message>
        <source>markup takes a percent from -100 to 10000 with at most two decimals</source>
        <translation>markup 取 -100 到 10000 的百分比，最多两位小数</translation>
    </message>
    <message>
        <source>add takes yuan from -100000 to 100000 with at most two decimals</source>
        <translation>add 取 -100000 到 100000 的元数，最多两位小数</translation>
    </message>
    <message>
        <source>round takes cent, yuan or .90</source>
        <translation>round 取 cent、yuan 或 .90</translation>
    </message>
    <message>
        <source>stock takes a whole number from 0 to 999999</source>
        <translation>stock 取 0 到 999999 的整数</translation>
    </message>
    <message>
        <source>replace takes FIND=&gt;REPLACE: FIND not empty, only characters GBK holds, no control characters</source>
        <translation>replace 取 查找=&gt;替换：查找不能为空，只能有 GBK 能表示的字符，不能有控制字符</translation>
    </message>
    <message>
        <source>a switch takes yes or no</source>
        <translation>开关取 yes 或 no</translation>
    </message>
    <message>
        <source>unknown key (the keys are markup, add, round, stock, replace, remove-keeper, clear-shop-categories)</source>
        <translation>未知的键（键有 markup、add、round、stock、replace、remove-keeper、clear-shop-categories）</translation>
    </message>
    <message>
        <source>not a &quot;key = value&quot; line</source>
        <translation>不是&quot;键 = 值&quot;行</translation>
    </message>
    <message>
        <source>cannot read the rules file %1</source>
        <translation>无法读取规则文件 %1</translation>
    </message>
    <message>
        <source>%1, line %2: %3</source>
        <translation>%1，第 %2 行：%3</translation>
    </message>
    <message>
        <source>luxi export: the %1 items in %2 were written with other rules (file → given: %3); --resume goes on only with the same rules (leave the rule options out to use the file&apos;s), --overwrite starts over</source>
        <translation>luxi export：%2 中的 %1 个宝贝是按另一套规则写入的（文件 → 所给：%3）；--resume 只能按同样的规则继续（不写规则选项即使用文件的规则），--overwrite 重新开始</translation>
    </message>
    <message>
        <source>notice: the price is 0.01, the least the export rules (%1) let it be</source>
        <translation>提示：价格为 0.01，是导出规则（%1）允许的最低价格</translation>
    </message>
    <message>
        <source>Usage: luxi export --links TEXT --out FILE.csv [--resume | --overwrite] [--log FILE]
                   [--retries N] [RULES]
       luxi export --shop NAME [--by-category] [--category NAME] [--new] --out FILE.csv
                   [--resume | --overwrite] [--log FILE] [--retries N] [RULES]
       luxi export --shop A --shop B ... [--shops-file FILE] [--new] --out-dir DIR
                   [--pause SECONDS] [--resume] [--log FILE] [--retries N] [RULES]
RULES: [--markup PERCENT] [--add YUAN] [--round cent|yuan|.90] [--stock N]
       [--replace &apos;FIND=&gt;REPLACE&apos;]... [--remove-keeper] [--clear-shop-categories] [--rules FILE]

Exports items into a bulk-upload CSV file (GBK) with their pictures in a folder beside it,
as the window&apos;s &quot;添加链接&quot; and &quot;下载这些宝贝为CSV文件&quot; do, without a display: the same five
workers, the same run log lines and the same messages.

  --links TEXT    the text you would paste into the links box: every run of 10 or 11 digits
                  is an item id, so whole item links, bare ids, one per line or all on one
                  line will do. --links @FILE reads the text from FILE, --links - from
                  standard input. An id given again is skipped (one row per item): a line
                  says how many, and it is no failure.
  --shop NAME     instead of links: every item of the shop of that name, listed as the
                  window&apos;s &quot;不分类查&quot; lists them (see luxi list --help), each link once.
  --by-category   list the shop by its categories, as &quot;分类查&quot; does.
  --category NAME only the items of one node of the shop&apos;s category tree (a category, a
                  category group or a sub-category), named as the tree shows it or by its
                  path, group/sub-category (女装/其他); implies --by-category. An unknown
                  name ends with status 1, telling the paths there are.
  --new           with --shop: only the items never exported before, by any route, as the
                  window&apos;s &quot;只看新宝贝&quot; lists them (luxi history --help tells more). With
                  nothing new a line says so, the status is 0 and no file is written (an
                  existing one stays as it was). With --resume or --overwrite, the items of
                  the export in FILE.csv stay part of its list.
  --out FILE.csv  the CSV file to write, replaced if it exists and its export finished. The
                  pictures go into the folder FILE beside it; .tbi files of an earlier run
                  there are removed. An export into a file whose export is unfinished
                  (stopped, killed, or items given up) is refused with status 2 unless
                  --resume or --overwrite says what to do with it. One export writes a file
                  at a time: another one into it is refused, naming the file (status 1).
  --resume        go on with an export into FILE.csv that was stopped, killed or cut short:
                  the items already in it stay, with their pictures, and only the others
                  are exported (give the same items again). Without an earlier export to
                  go on from, the run simply starts, so the same command can be repeated
                  until it exits 0. A file holding items that are not among those given
                  (another export&apos;s) is refused with status 2 and left as it was.
  --overwrite     replace FILE.csv even when its export is unfinished; its items lose their
                  &quot;exported&quot; mark in the shop history (an item exported into another file
                  keeps it), so --new offers them again.
  --log FILE      also save the run log to FILE when the program ends, as the window&apos;s
                  &quot;保存日志&quot; does: GBK, one &quot;N：text&quot; line per log line, CR LF line ends.
  --retries N     give an item up after N failed downloads of its pages (default 5; the
                  pause between tries of an item doubles from 1 second; the window gives
                  up after 5 too). 0 retries until stopped.
  --out-dir DIR   a queue of shops: each --shop (and each shop of --shops-file) in turn,
                  into DIR/NAME-YYYYMMDD.csv with its picture folder beside it (NAME as
                  given, trimmed, with &quot;/&quot; and control characters made &quot;_&quot;; the local
                  date when that shop starts; -2, -3, ... when a file of that name is
                  there). Standard error gets one line per shop, standard output a table
                  (shop, found, new, written, missing, file, state). A shop with nothing
                  new writes no file; a shop not found or not reached is told and the
                  queue goes on; the block page or the verification page stops it, the
                  shops after it told as not started; Ctrl-C stops the shop being
                  exported as for one export, and the queue with it. The status is 0 only
                  when every shop is whole. An unfinished file in DIR of a shop of the
                  queue is refused (status 2) unless --resume is given: then the unfinished
                  files are gone on with, whatever their date, and the shops the queue
                  finished before are left alone. With several shops, --out, --by-category,
                  --category and --overwrite are wrong usage.
  --shops-file FILE  the queue&apos;s shops from FILE (UTF-8): one name a line, &quot;#&quot; starting
                  a comment line.
  --pause SECONDS the queue&apos;s wait between two shops (default 10), twice that after a
                  shop met the marketplace&apos;s busy page, so that a long queue does not get
                  the seller blocked.
  -h, --help      print this text.

Export rules change what is written, in every row (without them the cells are the source
shop&apos;s own):
  --markup PERCENT  every price (宝贝价格 and each price in 销售属性组合) becomes
                  old x (1 + PERCENT/100) + YUAN, rounded half up to the cent; PERCENT may
                  be negative (-100 to 10000, at most two decimals).
  --add YUAN      the fixed amount added after the mark-up (may be negative).
  --round cent|yuan|.90  then: no further change (cent, the default), the nearest whole
                  yuan (halves up), or the smallest price at or above it ending in .90.
                  No price is ever below 0.01.
  --stock N       N replaces 宝贝数量 and every quantity in 销售属性组合.
  --replace &apos;FIND=&gt;REPLACE&apos;  replaces FIND by REPLACE in 宝贝名称 and 宝贝描述, on whole
                  characters; an empty REPLACE removes FIND. Repeatable, applied in order.
  --remove-keeper removes the source keeper&apos;s sentence (&quot;掌柜 &apos;...&apos;说：...&quot;) from 宝贝描述.
  --clear-shop-categories  leaves 店铺类目 empty (the source shop&apos;s categories).
  --rules FILE    reads rules from FILE (UTF-8): one &quot;key = value&quot; a line, the keys being
                  the long option names without &quot;--&quot; (yes or no for the two switches),
                  &quot;#&quot; starting a comment; the window&apos;s &quot;导出设置…&quot; saves such files.
                  A wrong line is named and the status is 2. Options after --rules override
                  it; replacements add up, the file&apos;s first.
A title longer than 60 bytes after the rules is cut at a character and the run log says so.
The export record keeps the rules: --resume without rule options goes on with the file&apos;s
rules; --resume with rule options that differ from them is refused with status 2, naming
the difference. luxi export applies only the rules its own command line gives.

While it runs, standard error shows a progress bar (items written / total, the item being
downloaded) when it is a terminal, plain &quot;progress N/TOTAL&quot; lines otherwise, and every run
log line and every message the window would show in a box.

With --shop, standard error first shows the listing&apos;s progress (pages read of those planned,
items found) and its messages; Ctrl-C then acts as &quot;暂停&quot;: the listing stops and the items
found so far are exported. No shop found, the marketplace&apos;s block page or an unknown
category end the program with status 1; listing pages given up are told, and their items
are missing: the others are exported, and the status is 1.

Ctrl-C acts as the &quot;停止&quot; button: the items being downloaded are finished and written, then
the program ends; a second Ctrl-C ends it at once. Ctrl-C while the links are being added
ends the program at once.

When the marketplace answers no request for about 10 seconds (no connection), the run stops
as Ctrl-C stops it and says so: the items written stay, and the same command with --resume
goes on later. Link adding that reaches no marketplace says so too.

An id whose item page cannot be read after a couple of tries, or names no item (a deleted
item), is not added: the run log says so, the others are exported, and the last line names
every id not added and every item given up. A picture that still fails after its own tries
is left out and its item written without it: the run log and the last line name it (item id,
position), the export record keeps it, and the status is 1.

A record the shop history cannot take now (another program holds it, a full disk) is tried
again while the program runs; what is still unwritten at its end is kept in a journal
beside the history file (HISTORY.pending), written by the next program that opens the
history, and the status is 1.

Exit status: 0 every item was written; 1 items not written (not added, given up, stopped,
the file could not be written or is being written by another export), pictures left out,
history records not written, no item found, or the log not saved, and with --shop no shop
found, the block page, an unknown category, the listing stopped or pages given up; 2 wrong
usage, or an unfinished file without --resume or --overwrite, or --resume into another
export&apos;s file.

Environment: LUXI_MARKETPLACE=host:port points the program at another marketplace server,
such as the local one of tools/market; LUXI_COOKIE_FILE names the cookie file to use instead
of the user&apos;s own, LUXI_HISTORY_FILE the shop history&apos;s file.
</source>
        <translation>用法：luxi export --links 文本 --out 文件.csv [--resume | --overwrite] [--log 文件]
                  [--retries N] [规则]
      luxi export --shop 店铺名 [--by-category] [--category 类别名] [--new] --out 文件.csv
                  [--resume | --overwrite] [--log 文件] [--retries N] [规则]
      luxi export --shop 店铺A --shop 店铺B ... [--shops-file 文件] [--new] --out-dir 文件夹
                  [--pause 秒数] [--resume] [--log 文件] [--retries N] [规则]
规则：[--markup 百分比] [--add 元] [--round cent|yuan|.90] [--stock N]
      [--replace &apos;查找=&gt;替换&apos;]... [--remove-keeper] [--clear-shop-categories] [--rules 文件]

不用显示器，把宝贝导出为批量上传的 CSV 文件（GBK），图片放在它旁边的文件夹中，和窗口的
&quot;添加链接&quot;与&quot;下载这些宝贝为CSV文件&quot;一样：同样的五个工作线程，同样的运行日志和消息。

  --links 文本      要粘贴到链接框中的文本：每一串 10 或 11 位数字就是一个宝贝 id，所以完整的
                    宝贝链接、单独的 id、每行一个或全在一行都可以。--links @文件 从该文件读取
                    文本，--links - 从标准输入读取。再次给出的 id 会被略过（每个宝贝一行）：
                    有一行说明略过了几个，这不算失败。
  --shop 店铺名     代替链接：该店铺的所有宝贝，像窗口的&quot;不分类查&quot;那样列出（见 luxi list
                    --help），每个链接一次。
  --by-category     按类别列出店铺的宝贝，和&quot;分类查&quot;一样。
  --category 类别名 只要店铺类别树中一个节点的宝贝（一个类别、一个类别组或一个子类别），名字
                    与类别树所示相同，或用它的路径&quot;类别组/子类别&quot;（女装/其他）；隐含
                    --by-category。名字不存在时以状态 1 结束，并列出类别树的各条路径。
  --new             与 --shop 一起：只要以前从未以任何方式导出过的宝贝，和窗口的&quot;只看新宝贝&quot;
                    一样（详见 luxi history --help）。没有新宝贝时有一行说明，状态为 0，不写
                    文件（已有的文件保持原样）。与 --resume 或 --overwrite 一起时，文件.csv 中
                    那次导出的宝贝仍属于它的列表。
  --out 文件.csv    要写入的 CSV 文件，已存在且其导出已完成时替换。图片放进它旁边的文件夹&quot;文件&quot;
                    中；其中上次运行留下的 .tbi 文件会被删除。导出到一个导出未完成（被停止、被
                    杀掉或有宝贝被放弃）的文件时，除非用 --resume 或 --overwrite 说明如何处理，
                    否则拒绝并以状态 2 结束。同一时间只有一个导出写入一个文件：另一个写入它的
                    导出会被拒绝，并说出文件名（状态 1）。
  --resume          继续一次被停止、被杀掉或中断的、写入 文件.csv 的导出：已在其中的宝贝连同
                    图片保留，只导出其余的（请再次给出同样的宝贝）。没有可以继续的导出时，
                    就从头开始，所以同一条命令可以一直重复，直到以 0 退出。文件中有不在所给
                    宝贝之列的宝贝（另一次导出的）时，拒绝并以状态 2 结束，文件保持原样。
  --overwrite       即使 文件.csv 的导出未完成也替换它；其中的宝贝在店铺历史中失去&quot;已导出&quot;
                    标记（导出到其他文件的宝贝保留标记），所以 --new 会再次给出它们。
  --log 文件        程序结束时把运行日志另存到该文件，和窗口的&quot;保存日志&quot;一样：GBK，每行日志
                    一行&quot;N：文本&quot;，行尾为 CR LF。
  --retries N       宝贝的页面下载失败 N 次后放弃该宝贝（默认 5；同一宝贝两次尝试之间的间隔
                    从 1 秒起逐次加倍；窗口也是失败 5 次后放弃）。0 表示一直重试直到停止。
  --out-dir 文件夹  店铺队列：依次导出每个 --shop（以及 --shops-file 中的每个店铺），写入
                    文件夹/店铺名-YYYYMMDD.csv，图片文件夹在它旁边（店铺名按给出的，去掉前后
                    空白，&quot;/&quot; 和控制字符换成 &quot;_&quot;；日期为该店铺开始时的本地日期；同名文件已存在
                    时加 -2、-3、……）。标准错误输出每个店铺一行，标准输出一张表（店铺、找到、
                    新、写入、缺少、文件、状态）。没有新宝贝的店铺不写文件；找不到或连不上的
                    店铺会说明，队列继续；遇到封锁页或验证页时队列停止，其后的店铺说明为未开始；
                    Ctrl-C 像单个导出一样停止正在导出的店铺，队列也随之停止。只有每个店铺都完整
                    时状态才为 0。文件夹中队列里某个店铺的未完成文件会被拒绝（状态 2），除非
                    给出 --resume：那时继续这些未完成的文件（不论日期），队列之前已完成的店铺
                    不再处理。多个店铺时，--out、--by-category、--category 和 --overwrite 属于
                    用法错误。
  --shops-file 文件 队列的店铺来自该文件（UTF-8）：每行一个店铺名，以 &quot;#&quot; 开头的行是注释。
  --pause 秒数      队列中两个店铺之间的等待（默认 10 秒），某个店铺遇到淘宝网繁忙页后加倍，
                    以免长队列让卖家被封锁。
  -h, --help        显示本说明。

导出规则改变写入的内容，作用于每一行（没有规则时，各格是源店铺自己的内容）：
  --markup 百分比   每个价格（宝贝价格和销售属性组合中的每个价格）变为
                    原价 x (1 + 百分比/100) + 元，四舍五入到分；百分比可以为负
                    （-100 到 10000，最多两位小数）。
  --add 元          加价之后再加的固定金额（可以为负）。
  --round cent|yuan|.90  然后：不再改变（cent，默认）、取最接近的整元（逢五进一），
                    或取不低于它、以 .90 结尾的最小价格。价格绝不低于 0.01。
  --stock N         用 N 代替宝贝数量和销售属性组合中的每个数量。
  --replace &apos;查找=&gt;替换&apos;  在宝贝名称和宝贝描述中把&quot;查找&quot;换成&quot;替换&quot;，按整字匹配；
                    &quot;替换&quot;为空时删去&quot;查找&quot;。可重复，按顺序执行。
  --remove-keeper   从宝贝描述中删去源店铺掌柜的话（&quot;掌柜 &apos;...&apos;说：...&quot;）。
  --clear-shop-categories  清空店铺类目（源店铺的类目）。
  --rules 文件      从文件（UTF-8）读取规则：每行一个&quot;键 = 值&quot;，键是去掉&quot;--&quot;的长选项名
                    （两个开关用 yes 或 no），&quot;#&quot;开头为注释；窗口的&quot;导出设置…&quot;可保存这样的
                    文件。有错的行会说出行号，状态为 2。--rules 之后的选项覆盖文件中的设置；
                    替换规则累加，文件中的在前。
应用规则后超过 60 字节的宝贝名称在字符边界处截短，运行日志会说明。
导出记录保存规则：不带规则选项的 --resume 按文件的规则继续；--resume 带有与之不同的规则选项
时拒绝并以状态 2 结束，并说出不同之处。luxi export 只应用它自己的命令行给出的规则。

运行时，标准错误输出是终端时显示进度条（已写入的宝贝数/总数、正在下载的宝贝），否则显示
&quot;进度 N/总数&quot;行；另外显示每一行运行日志，以及窗口会在消息框中显示的每一条消息。

使用 --shop 时，标准错误输出先显示查询进度（已读的列表页数与计划的页数、已找到的宝贝数）及
其消息；这时 Ctrl-C 相当于&quot;暂停&quot;：查询停止，导出目前已找到的宝贝。没有找到店铺、市场的拦截
页或类别不存在时，程序以状态 1 结束；被放弃的列表页会告知，其中的宝贝缺失：其余的照样导出，
状态为 1。

Ctrl-C 相当于&quot;停止&quot;按钮：正在下载的宝贝下载完并写入后程序结束；再按一次 Ctrl-C 立即结束。
添加链接期间按 Ctrl-C 立即结束程序。

淘宝网约 10 秒没有应答任何请求（无法连接）时，导出像按 Ctrl-C 一样停止并说明原因：已写入的
宝贝保留，稍后加上 --resume 运行同一命令即可继续。添加链接时连不上淘宝网也会说明。

一个 id 的宝贝页尝试几次仍无法读取，或不对应任何宝贝（已删除的宝贝）时，不会被添加：运行日志
会说明，其余的照样导出，最后一行列出每个未添加的 id 和每个被放弃的宝贝。一张图片经过它自己的
几次尝试仍然失败时被略过，宝贝照样写入但不含这张图片：运行日志和最后一行会说出它（宝贝 id、
第几张），导出记录保存它，状态为 1。

店铺历史暂时无法写入的记录（被另一个程序占用、磁盘已满）会在程序运行期间一再重试；程序结束时
仍未写入的记录保存在历史文件旁边的日志文件（历史文件.pending）中，由下一个打开历史的程序补写，
状态为 1。

退出状态：0 所有宝贝都已写入；1 有宝贝未写入（未添加、被放弃、被停止、文件无法写入或正被另一个
导出写入）、有图片被略过、有历史记录未写入、没有找到宝贝或日志未能保存，以及使用 --shop 时没有
找到店铺、拦截页、类别不存在、查询被停止或有列表页被放弃；2 用法错误，或导出未完成的文件而没有
--resume 或 --overwrite，或用 --resume 继续另一次导出的文件。

环境变量：LUXI_MARKETPLACE=主机:端口 让程序连接另一个市场服务器，例如 tools/market 的本机
市场；LUXI_COOKIE_FILE 指定使用的 cookie 文件，代替用户自己的；LUXI_HISTORY_FILE 指定店铺
历史的文件。
</translation>
    </message>
    <message>
        <source>Usage: luxi export --links TEXT --out FILE.csv [--resume | --overwrite] [--log FILE] [--retries N] [RULES]
       luxi export --shop NAME [--by-category] [--category NAME] --out FILE.csv ...
       luxi export --shop A --shop B ... [--shops-file FILE] --out-dir DIR ...
luxi export --help tells more.
</source>
        <translation>用法：luxi export --links 文本 --out 文件.csv [--resume | --overwrite] [--log 文件] [--retries N] [规则]
      luxi export --shop 店铺名 [--by-category] [--category 类别名] --out 文件.csv ...
      luxi export --shop 店铺A --shop 店铺B ... [--shops-file 文件] --out-dir 文件夹 ...
luxi export --help 给出详细说明。
</translation>
    </message>
    <message>
        <source>cannot read the shops file %1</source>
        <translation>无法读取店铺文件 %1</translation>
    </message>
    <message>
        <source>--out-dir needs a folder</source>
        <translation>--out-dir 需要一个文件夹</translation>
    </message>
    <message>
        <source>--pause takes whole seconds from 0 to 86400</source>
        <translation>--pause 取 0 到 86400 的整秒数</translation>
    </message>
    <message>
        <source>a queue of shops (several --shop, --shops-file or --out-dir) writes into --out-dir; --out, --by-category, --category and --overwrite do not go with it</source>
        <translation>店铺队列（多个 --shop、--shops-file 或 --out-dir）写入 --out-dir；--out、--by-category、--category 和 --overwrite 不能与它同用</translation>
    </message>
    <message>
        <source>the shops file names no shop</source>
        <translation>店铺文件中没有店铺名</translation>
    </message>
    <message>
        <source>--pause goes with --out-dir</source>
        <translation>--pause 要与 --out-dir 同用</translation>
    </message>
    <message>
        <source>shop	found	new	written	missing	file	state</source>
        <translation>店铺	找到	新	写入	缺少	文件	状态</translation>
    </message>
    <message>
        <source>luxi export: cannot make the folder %1</source>
        <translation>luxi export：无法建立文件夹 %1</translation>
    </message>
    <message>
        <source>luxi export: the export into %1 is unfinished; add --resume to go on with it</source>
        <translation>luxi export：导出到 %1 的工作未完成；加上 --resume 继续它</translation>
    </message>
    <message>
        <source>not started</source>
        <translation>未开始</translation>
    </message>
    <message>
        <source>shop %1: not started</source>
        <translation>店铺 %1：未开始</translation>
    </message>
    <message>
        <source>done before</source>
        <translation>之前已完成</translation>
    </message>
    <message>
        <source>shop %1: done by the queue before</source>
        <translation>店铺 %1：队列之前已完成</translation>
    </message>
    <message>
        <source>waiting %1 s before the next shop</source>
        <translation>等待 %1 秒后开始下一个店铺</translation>
    </message>
    <message>
        <source>shop %1 (%2 of %3) starts</source>
        <translation>店铺 %1（第 %2 个，共 %3 个）开始</translation>
    </message>
    <message>
        <source>stopped at the block or verification page</source>
        <translation>在封锁页或验证页停止</translation>
    </message>
    <message>
        <source>shop %1: stopped at the marketplace&apos;s block or verification page; the queue stops here</source>
        <translation>店铺 %1：在淘宝网的封锁页或验证页停止；队列到此停止</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>shop %1: not listed (not found, or the marketplace not reached); the queue goes on</source>
        <translation>店铺 %1：未能列出（找不到，或连不上淘宝网）；队列继续</translation>
    </message>
    <message>
        <source>nothing new</source>
        <translation>没有新宝贝</translation>
    </message>
    <message>
        <source>shop %1: %2 found, nothing new; no file written</source>
        <translation>店铺 %1：找到 %2 个，没有新宝贝；不写文件</translation>
    </message>
    <message>
        <source>whole</source>
        <translation>完整</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>unfinished</source>
        <translation>未完成</translation>
    </message>
    <message>
        <source>shop %1: %2 found, %3 new, %4 written, %5 missing: %6</source>
        <translation>店铺 %1：找到 %2 个，新 %3 个，写入 %4 个，缺少 %5 个：%6</translation>
    </message>
    <message>
        <source>no file written</source>
        <translation>没有写入文件</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>等待</translation>
    </message>
    <message>
        <source>listing</source>
        <translation>正在查询</translation>
    </message>
    <message>
        <source>exporting</source>
        <translation>正在导出</translation>
    </message>
    <message>
        <source>luxi export: %1 was written with other rules; --resume goes on only with the same rules (leave the rule options out to use the file&apos;s)</source>
        <translation>luxi export：%1 是用其他规则写入的；--resume 只能以相同的规则继续（不给规则选项即用文件的规则）</translation>
    </message>
</context>
</TS>
