#!/usr/bin/env python3
"""Writes the three shipped language files from one table.

Each entry is (Traditional Chinese, English, Simplified Chinese). Traditional
Chinese carries the windows' built-in captions; Simplified Chinese uses the
mainland's terms (文件, 程序, 设置, 文件夹, 端口, 保存 ...). A line holds no line
break: where a message has two lines, the window joins them. Files are UTF-8
with a byte-order mark and CR LF line ends.
Run from the repository root: tools/language/make_language_files.py
"""
import pathlib

SECTIONS = {
"[Main]": [
    ("Corvel DNC", "Corvel DNC", "Corvel DNC"),                  # 0 title
    ("傳輸", "Transfer", "传输"),                                 # 1
    ("設定", "Settings", "设置"),                                 # 2
    ("傳送檔案", "Send", "发送文件"),                              # 3
    ("接收檔案", "Receive", "接收文件"),                           # 4
    ("自動模式", "Auto Mode", "自动模式"),                         # 5
    ("一般設定", "General", "常规设置"),                           # 6
    ("傳輸設定", "Ports", "传输设置"),                             # 7
    ("檔案名稱", "File Name", "文件名"),                           # 8
    ("修改日期", "Modified", "修改日期"),                          # 9
    ("檔案大小", "Size", "文件大小"),                              # 10
    ("備註文", "Note", "备注"),                                    # 11
    ("圖", "Pic", "图"),                                          # 12
    ("程式預覽區", "Program Preview", "程序预览"),                 # 13
    ("傳送暫存區", "Send Queue", "发送队列"),                      # 14
    ("圖片預覽區", "Picture Preview", "图片预览"),                 # 15
    ("編輯檔案", "Edit Program", "编辑文件"),                      # 16
    ("編輯備註文", "Edit Note", "编辑备注"),                       # 17
    ("增加到暫存區", "Add to Send Queue", "添加到发送队列"),       # 18
    ("檢視", "View", "查看"),                                     # 19
    ("移除", "Remove", "移除"),                                   # 20
    ("全部移除", "Remove All", "全部移除"),                        # 21
    ("關於", "About", "关于"),                                    # 22
    ("", "", ""),                                                 # 23 not read
    ("", "", ""),                                                 # 24 not read
    ("新資料夾", "New Folder", "新建文件夹"),                      # 25 new folder name
    ("確定要刪除這個資料夾以及其中所有的檔案嗎?", "Delete this folder and everything in it?",
     "确定要删除这个文件夹及其中的所有文件吗?"),                     # 26 delete question
    ("", "", ""),                                                 # 27 not read
    ("離開", "Exit", "退出"),                                     # 28
    ("關鍵字搜尋(※欄)", "Keyword in the ※ column", "关键字搜索(※栏)"),   # 29 keyword box hint
    ("重新整理", "Refresh", "刷新"),                               # 30 F5
    ("沒有要傳送的檔案:請選一個程式或加入傳送暫存區。",
     "Nothing to send: select a program or fill the send queue.",
     "没有要发送的文件:请选择一个程序或添加到发送队列。"),           # 31
    ("無法讀取資料夾 %1", "The folder %1 cannot be read.", "无法读取文件夹 %1"),  # 32
    ("備註文無法顯示:%1", "Notes are not shown: %1", "备注无法显示:%1"),          # 33
    ("程式傳送中,離開會中斷傳送:", "A program is being sent; exiting stops it:",
     "程序正在发送,退出会中断发送:"),                                # 34 exit question
    ("確定要停止傳送並離開嗎?", "Stop sending and exit?", "确定要停止发送并退出吗?"),  # 35
    ("新增資料夾", "New Folder", "新建文件夹"),                    # 36 folder tree popup (+"(&N)")
    ("刪除資料夾", "Delete Folder", "删除文件夹"),                 # 37 (+"(&D)")
    ("重新命名", "Rename", "重命名"),                              # 38 (+"(&M)")
    ("訊息", "message", "消息"),                                  # 39 caption of messages
    ("錯誤", "error", "错误"),                                    # 40 caption of errors
    ("「%1」不是有效的字型大小。", "'%1' is not a valid font size.", "“%1”不是有效的字号。"),  # 41
    ("設定無法儲存到 %1:", "The settings cannot be saved to %1:", "设置无法保存到 %1:"),      # 42 (+ reason)
    ("發生未預期的錯誤。", "An unexpected error occurred.", "发生意外错误。"),                # 43
    ("Option.ini 已損壞,以下區段已改用初次使用的設定值:",
     "Option.ini was damaged. These sections were repaired with their first-run values:",
     "Option.ini 已损坏,以下各节已改用初始设置:"),                   # 44 not read (80 on)
    ("請檢查設定;關閉 Corvel 時會寫回檔案。", "Check the settings; they are written back when Corvel closes.",
     "请检查设置;关闭 Corvel 时会写回文件。"),                      # 45 not read (90)
    ("[... 只顯示這個檔案的前 %1 MB,其餘部分沒有顯示 ...]",
     "[... only the first %1 MB of this file are shown; the rest is not shown ...]",
     "[... 只显示此文件的前 %1 MB,其余部分没有显示 ...]"),           # 46 preview's closing line
    ("請先選擇磁碟機或資料夾。", "Choose a drive or folder first.", "请先选择驱动器或文件夹。"),  # 47 folder tree
    ("新資料夾需要一個單純的名稱。", "The new folder needs a plain name.", "新文件夹需要一个简单的名称。"),  # 48
    ("無法建立資料夾 %1。", "The folder %1 could not be created.", "无法创建文件夹 %1。"),           # 49
    ("只有資料夾可以重新命名。", "Only folders can be renamed.", "只有文件夹可以重命名。"),          # 50
    ("資料夾需要名稱。", "A folder needs a name.", "文件夹需要名称。"),                             # 51
    ("這裡已經有這個名稱。", "That name is already taken here.", "这里已经有这个名称。"),            # 52
    ("資料夾名稱不能含有「/」或「\\」,也不能是「.」或「..」。",
     "A folder name cannot hold \"/\" or \"\\\", nor be \".\" or \"..\".",
     "文件夹名称不能含有“/”或“\\”,也不能是“.”或“..”。"),                                     # 53
    ("%1 已經存在。", "%1 already exists.", "%1 已经存在。"),                                      # 54
    ("無法將資料夾 %1 重新命名為 %2。", "The folder %1 could not be renamed to %2.",
     "无法将文件夹 %1 重命名为 %2。"),                                                            # 55
    ("只有資料夾可以移動。", "Only folders can be moved.", "只有文件夹可以移动。"),                  # 56
    ("請把資料夾放到磁碟機或資料夾上。", "Drop the folder on a drive or folder.",
     "请把文件夹放到驱动器或文件夹上。"),                                                          # 57
    ("資料夾不能移到它自己或路徑包含它的資料夾裡。",
     "A folder cannot be moved into itself or a folder whose path holds it.",
     "文件夹不能移到它自身或路径包含它的文件夹中。"),                                              # 58
    ("資料夾已經在那裡。", "The folder is already there.", "文件夹已经在那里。"),                    # 59
    ("無法將資料夾 %1 移到 %2(它可能正在使用中,或目的地在另一個磁碟機上)。",
     "The folder %1 could not be moved to %2 (it may be in use, or the destination is on another drive).",
     "无法将文件夹 %1 移到 %2(它可能正在使用,或目标在另一个驱动器上)。"),                         # 60
    ("只有資料夾可以刪除。", "Only folders can be deleted.", "只有文件夹可以删除。"),                # 61
    ("資料夾 %1 無法完全刪除;剩下的部分正在使用中或受到保護。",
     "The folder %1 could not be deleted entirely; what is left is in use or protected.",
     "文件夹 %1 无法完全删除;剩余部分正在使用或受保护。"),                                         # 62
    ("電腦", "Computer", "计算机"),                                # 63 folder tree's top without a host name
    # 64-78: the notes database's messages
    ("資料庫建立失敗。", "Database creation failed。", "数据库创建失败。"),  # 64 (+ file and reason)
    ("無法開啟備註資料庫 %1:%2", "The notes database %1 cannot be opened: %2",
     "无法打开备注数据库 %1:%2"),                                                                 # 65
    ("備註資料庫 %1 無法使用:它是 Jet (Access) 資料庫。檔案保持原樣;移走它之前,備註不會顯示也不會儲存。",
     "The notes database %1 cannot be used: it is a Jet (Access) database. The file is left as it is; notes are not shown or stored until it is moved away.",
     "备注数据库 %1 无法使用:它是 Jet (Access) 数据库。文件保持原样;移走它之前,备注不会显示也不会保存。"),                                   # 66
    ("備註資料庫 %1 無法使用:它不是 SQLite 資料庫。檔案保持原樣;移走它之前,備註不會顯示也不會儲存。",
     "The notes database %1 cannot be used: it is not a SQLite database. The file is left as it is; notes are not shown or stored until it is moved away.",
     "备注数据库 %1 无法使用:它不是 SQLite 数据库。文件保持原样;移走它之前,备注不会显示也不会保存。"),                                       # 67
    ("備註資料庫 %1 無法使用:%2。檔案保持原樣;移走它之前,備註不會顯示也不會儲存。",
     "The notes database %1 cannot be used: %2. The file is left as it is; notes are not shown or stored until it is moved away.",
     "备注数据库 %1 无法使用:%2。文件保持原样;移走它之前,备注不会显示也不会保存。"),                                                        # 68 (+ SQLite's reason)
    ("無法讀取備註資料庫 %1:%2", "The notes database %1 cannot be read: %2",
     "无法读取备注数据库 %1:%2"),                                                                 # 69
    ("備註資料庫 %1 無法使用:%2", "The notes database %1 cannot be used: %2",
     "备注数据库 %1 无法使用:%2"),                                                                # 70
    ("備註無法儲存:檔案路徑有 %1 個字元,備註資料庫只能存放最多 %2 個字元的路徑。",
     "The note cannot be stored: the file's path is %1 characters long, "
     "the notes database holds paths of at most %2 characters.",
     "备注无法保存:文件路径有 %1 个字符,备注数据库只能存放最多 %2 个字符的路径。"),              # 71
    ("備註無法儲存:它有 %1 個字元,最多只能 %2 個。原來的備註保留不變。",
     "The note cannot be stored: it is %1 characters long, at most %2 are allowed. The previous note is kept.",
     "备注无法保存:它有 %1 个字符,最多只能 %2 个。原来的备注保持不变。"),                         # 72
    ("備註資料庫無法使用。", "The notes database is not available.", "备注数据库不可用。"),          # 73
    ("備註資料庫沒有開啟", "the notes database is not open", "备注数据库没有打开"),                  # 74
    ("讀取 %1 的備註失敗:%2", "Reading the note of %1 failed: %2", "读取 %1 的备注失败:%2"),       # 75
    ("儲存 %1 的備註失敗:%2", "Storing the note of %1 failed: %2", "保存 %1 的备注失败:%2"),       # 76
    ("讀取資料夾 %1 的備註失敗:%2", "Reading the notes of %1 failed: %2",
     "读取文件夹 %1 的备注失败:%2"),                                                              # 77
    ("備註無法儲存:%1", "The note cannot be stored: %1", "备注无法保存:%1"),                       # 78 (+ why)
    ("%1 已不是預覽區顯示的內容:它在磁碟上被修改、取代或刪除了。檔案清單和預覽區現在顯示磁碟上的樣子;請檢查程式後再傳送。",
     "%1 is no longer what the preview showed: it was changed, replaced or removed on disk. "
     "The file list and the preview now show it as it is; check the program, then send again.",
     "%1 已不是预览区显示的内容:它在磁盘上被修改、替换或删除了。文件列表和预览区现在显示磁盘上的样子;请检查程序后再发送。"),  # 79 nothing sent
    # 80-94: a damaged Option.ini repaired at the start, and settings another program changed meanwhile
    ("Option.ini 已損壞,只修復了損壞的部分:", "Option.ini was damaged; only what was damaged was repaired:",
     "Option.ini 已损坏,只修复了损坏的部分:"),                                                     # 80 (+ items)
    ("%1:區段標題不見了;在檔案中找到並保留了它的 %2 行。",
     "%1: the section header was missing; %2 of its lines were found in the file and kept.",
     "%1:节标题丢失;在文件中找到并保留了它的 %2 行。"),                                         # 81 section, lines
    ("%1 %2 不見了,改用初次使用的值「%3」。", "%1 %2 was missing; it takes its first-run value \"%3\".",
     "%1 %2 丢失,改用初始值“%3”。"),                                                            # 82 section, key, value
    ("第 %1 行:%2 %3 的「%4」無效,改用初次使用的值「%5」。",
     "Line %1: %2 %3 held \"%4\", which is not valid; it takes its first-run value \"%5\".",
     "第 %1 行:%2 %3 的“%4”无效,改用初始值“%5”。"),                                          # 83
    ("%1 整個不見了,改用初次使用的設定。", "%1 was missing entirely; it takes its first-run settings.",
     "%1 完全丢失,改用初始设置。"),                                                              # 84 section
    ("第 %1 行:%3 中多出的區段標題 %2 已略去。",
     "Line %1: the section header %2 among the lines of %3 was left out.",
     "第 %1 行:%3 中多余的节标题 %2 已略去。"),                                                  # 85
    ("[End] 不見了:檔案可能被截斷了。", "[End] was missing: the file may have been cut short.",
     "[End] 丢失:文件可能被截断了。"),                                                          # 86
    ("無法讀取檔案(%1);所有設定都改用初次使用的值,關閉時不會寫回。",
     "The file cannot be read (%1); every setting takes its first-run value, and the file is not written over when Corvel closes.",
     "无法读取文件(%1);所有设置都改用初始值,关闭时不会写回。"),                                  # 87 (+ reason)
    ("損壞的檔案保留為 %1。", "The damaged file is kept as %1.", "损坏的文件保留为 %1。"),          # 88 copy's path
    ("損壞的檔案無法保留(%1);關閉時不會寫入 Option.ini。",
     "The damaged file could not be kept (%1); Option.ini is not written when Corvel closes.",
     "损坏的文件无法保留(%1);关闭时不会写入 Option.ini。"),                                       # 89 (+ reason)
    ("請檢查設定;關閉 Corvel 時會寫入修復後的檔案。",
     "Check the settings; Corvel writes the repaired file when it closes.",
     "请检查设置;关闭 Corvel 时会写入修复后的文件。"),                                           # 90
    ("Corvel 執行期間,另一個程式修改了 Option.ini。兩邊的修改都已保留;以下設定兩邊都改了,保留了檔案中的值:",
     "Another program changed Option.ini while Corvel ran. The changes of both are kept; where both changed the same setting, the file's value was kept:",
     "Corvel 运行期间,另一个程序修改了 Option.ini。两边的修改都已保留;以下设置两边都改了,保留了文件中的值:"),  # 91 (+ items)
    ("%1 %2:保留「%3」,Corvel 的「%4」沒有寫入。", "%1 %2: \"%3\" was kept; Corvel's \"%4\" was not written.",
     "%1 %2:保留“%3”,Corvel 的“%4”没有写入。"),                                               # 92 section, item, values
    ("(無)", "(none)", "(无)"),                                                                # 93 an empty value
    ("視窗 %1", "window %1", "窗口 %1"),                                                         # 94 a [WindowsSize] line
    ("比對檔案", "Compare", "比较文件"),                                                         # 95 file list popup (+"(&C)...")
    ("選擇要與 %1 比對的檔案", "Choose the file to compare %1 with", "选择要与 %1 比较的文件"),    # 96 its file dialog's title
    # 97-99: the transfer history in the status bar (HistoryStatus::HistoryTextsBase)
    ("傳輸紀錄落後:%1 筆傳輸等待寫入", "History is behind: %1 transfers waiting",
     "传输记录落后:%1 笔传输等待写入"),                                                           # 97 waiting records
    ("傳輸紀錄已趕上:所有傳輸都已寫入", "History has caught up: every transfer is stored",
     "传输记录已赶上:所有传输都已写入"),                                                         # 98
    ("傳輸紀錄已滿:%1 筆傳輸無法保留", "History is full: %1 transfers could not be kept",
     "传输记录已满:%1 笔传输无法保留"),                                                           # 99 records not kept
    # 100-104: the notes in a shared database (Database.ini)
    ("無法連上備註資料庫 %1:%2。這段期間儲存的備註會先保留在這台電腦上,等資料庫恢復後再寫入。",
     "The notes database %1 cannot be reached: %2. Notes stored meanwhile are kept on this PC and written when it is back.",
     "无法连接备注数据库 %1:%2。这段期间保存的备注会先保留在这台电脑上,等数据库恢复后再写入。"),  # 100 where, reason
    ("無法連上備註資料庫:%1 的備註先保留在這台電腦上,等資料庫恢復後再寫入。",
     "The notes database cannot be reached: the note of %1 is kept on this PC and written when the database is back.",
     "无法连接备注数据库:%1 的备注先保留在这台电脑上,等数据库恢复后再写入。"),  # 101 path
    ("資料庫設定 %1 含有密碼,因此不會使用:請把密碼放在密碼檔(.pgpass)中。備註不會顯示也不會儲存。",
     "The database setting %1 holds a password and is not used: give the password in the password file (.pgpass). Notes are not shown or stored.",
     "数据库设置 %1 含有密码,因此不会使用:请把密码放在密码文件(.pgpass)中。备注不会显示也不会保存。"),  # 102 file
    ("資料庫設定 %1 無法使用:第 %2 行 %3 的值無法理解。備註不會顯示也不會儲存。",
     "The database setting %1 cannot be used: the value of %3 on line %2 is not understood. Notes are not shown or stored.",
     "数据库设置 %1 无法使用:第 %2 行 %3 的值无法识别。备注不会显示也不会保存。"),  # 103 file, line, key
    ("無法讀取資料庫設定 %1:%2。備註不會顯示也不會儲存。",
     "The database setting %1 cannot be read: %2. Notes are not shown or stored.",
     "无法读取数据库设置 %1:%2。备注不会显示也不会保存。"),  # 104 file, reason
    ("從程式段重新開始…", "Restart at Block…", "从程序段重新开始…"),                         # 105 file list popup (port settings under it)
    # 106-150: the transfer history window (HistoryWindow::HistoryWindowTextsBase)
    ("傳輸紀錄", "Transfer History", "传输记录"),                                    # 106 title, Transfer menu (+"(&H)...")
    ("這個程式的傳輸紀錄", "History of This Program", "此程序的传输记录"),           # 107 file list popup (+"(&H)...")
    ("機台收到這個版本了嗎?", "Did the Machine Get This Revision?", "机床收到这个版本了吗?"),  # 108 popup, button
    ("開始", "Start", "开始"),                                                       # 109 columns
    ("耗時", "Duration", "耗时"),                                                    # 110
    ("工作站", "Workstation", "工作站"),                                             # 111
    ("機台", "Machine", "机床"),                                                     # 112
    ("連接埠", "Port", "端口"),                                                      # 113
    ("方向", "Direction", "方向"),                                                   # 114
    ("程式", "Program", "程序"),                                                     # 115
    ("位元組", "Bytes", "字节"),                                                     # 116
    ("結果", "Result", "结果"),                                                      # 117
    ("續傳單節", "Restart Block", "续传程序段"),                                     # 118
    ("SHA-256", "SHA-256", "SHA-256"),                                               # 119
    ("傳送", "send", "发送"),                                                        # 120 directions
    ("接收", "receive", "接收"),                                                     # 121
    ("完成", "complete", "完成"),                                                    # 122 results
    ("部分", "partial", "部分"),                                                     # 123
    ("拒絕", "refused", "拒绝"),                                                     # 124
    ("失敗", "failed", "失败"),                                                      # 125
    ("取消", "cancelled", "取消"),                                                   # 126
    ("機台:", "Machine:", "机床:"),                                                # 127 filters
    ("程式:", "Program:", "程序:"),                                                # 128
    ("從", "From", "从"),                                                            # 129
    ("到", "To", "到"),                                                              # 130
    ("結果:", "Result:", "结果:"),                                                 # 131
    ("(全部)", "(all)", "(全部)"),                                               # 132
    ("清除篩選", "Clear Filters", "清除筛选"),                                       # 133
    ("匯出 CSV…", "Export CSV…", "导出 CSV…"),                                       # 134
    ("%1 筆紀錄", "%1 records", "%1 条记录"),                                        # 135
    ("搜尋中…", "Searching…", "搜索中…"),                                            # 136
    ("傳輸紀錄落後:%1 筆傳輸還在等待寫入資料庫,尚未顯示在這裡。",
     "The history is behind: %1 transfers are waiting to be stored and are not shown here yet.",
     "传输记录落后:%1 笔传输还在等待写入数据库,尚未显示在这里。"),                    # 137
    ("無法讀取傳輸紀錄:%1", "The history cannot be read: %1", "无法读取传输记录:%1"),  # 138
    ("匯出傳輸紀錄", "Export the History", "导出传输记录"),                          # 139 file dialog's title
    ("CSV 檔案 (*.csv)", "CSV files (*.csv)", "CSV 文件 (*.csv)"),                   # 140
    ("已匯出 %1 筆紀錄到 %2", "%1 records exported to %2", "已导出 %1 条记录到 %2"),  # 141
    ("無法匯出到 %1:%2", "Cannot export to %1: %2", "无法导出到 %1:%2"),            # 142 (+ reason)
    ("是。%2 收到的是這個版本:%1 在 %3 完整傳送過去,內容與現在的檔案完全相同。",
     "Yes. %2 has this revision: %1 was sent complete on %3, byte for byte as the file is now.",
     "是。%2 收到的是这个版本:%1 在 %3 完整发送过去,内容与现在的文件完全相同。"),      # 143 file, machine, time
    ("否。最後一次在 %3 傳給 %2 的 %1 是另一個版本:檔案之後改過了。",
     "No. The last send of %1 to %2, on %3, was a different revision: the file has changed since.",
     "否。最后一次在 %3 发给 %2 的 %1 是另一个版本:文件之后改过了。"),                # 144
    ("否。最後一次在 %3 傳給 %2 的 %1 沒有完整傳完(%4)。",
     "No. The last send of %1 to %2, on %3, did not go through whole (%4).",
     "否。最后一次在 %3 发给 %2 的 %1 没有完整发完(%4)。"),                          # 145 (+ why)
    ("否。%1 從未傳送到 %2。", "No. %1 has never been sent to %2.", "否。%1 从未发送到 %2。"),  # 146
    ("否。%1 從未傳送到任何機台。", "No. %1 has never been sent to any machine.",
     "否。%1 从未发送到任何机床。"),                                                  # 147
    ("無法判斷:%1 無法讀取(%2)。", "Cannot tell: %1 cannot be read (%2).",
     "无法判断:%1 无法读取(%2)。"),                                                  # 148 path, reason
    ("複製", "Copy", "复制"),                                                        # 149
    ("從單節 %1 開始傳送", "sent from block %1", "从程序段 %1 开始发送"),            # 150
],
"[General]": [
    ("一般設定", "General Settings", "常规设置"),                  # 0
    ("基本設定", "Basic", "基本设置"),                             # 1
    ("副檔名設定", "File Masks", "扩展名设置"),                    # 2
    ("自定義副檔名", "Extension", "自定义扩展名"),                  # 3 (+":")
    ("新增", "Add", "添加"),                                      # 4
    ("刪除", "Delete", "删除"),                                   # 5
    ("語言設定", "Language", "语言设置"),                          # 6
    ("編輯器設定", "Editor", "编辑器设置"),                        # 7
    ("內建編輯器", "Built-in editor", "内置编辑器"),               # 8
    ("外部編輯器", "External editor", "外部编辑器"),               # 9
    ("備註文使用設定", "Notes", "备注设置"),                       # 10
    ("內建資料庫", "Notes database", "内置数据库"),                # 11
    ("檔案註解式", "Program comment", "程序注释"),                 # 12
    ("程式瀏覽設定", "Program Preview", "程序预览设置"),           # 13
    ("全文瀏覽", "Whole program", "预览全文"),                     # 14
    ("瀏覽行數:", "First lines:", "预览行数:"),                    # 15
    ("圖片檢視器設定", "Picture Viewer", "图片查看器设置"),        # 16
    ("內建檢視器", "Built-in viewer", "内置查看器"),               # 17
    ("外部檢視器", "External viewer", "外部查看器"),               # 18
    ("傳輸參數設定", "Auto Mode", "传输参数设置"),                 # 19
    ("傳輸指令設定", "Request Program", "传输指令设置"),           # 20
    ("索取檔案", "Request", "索取文件"),                           # 21 (+"(Oxxxx):")
    ("目錄", "Directory", "目录"),                                # 22 (+":")
    ("資料夾", "Folder", "文件夹"),                                # 23 (+":")
    ("目錄清單", "Directories", "目录列表"),                       # 24
    ("資料夾清單", "Folders", "文件夹列表"),                       # 25
    ("編號", "No.", "编号"),                                      # 26
    ("目錄", "Directory", "目录"),                                # 27
    ("資料夾", "Folder", "文件夹"),                                # 28
    ("確定", "OK", "确定"),                                       # 29
    ("預設值", "Defaults", "默认值"),                              # 30
    ("取消", "Cancel", "取消"),                                   # 31
    ("選擇目錄", "Choose a directory", "选择目录"),                # 32
    ("副檔名只能輸入英文字母與數字", "Only letters and digits can be typed.",
     "扩展名只能输入英文字母和数字"),                                # 33
    ("檔案儲存設定", "Saving Programs", "文件保存设置"),           # 34
    ("相同檔名覆蓋", "Replace a file of the same name", "覆盖同名文件"),  # 35
    ("以OXXX()內備註作為檔名", "Name the file after the OXXX() comment",
     "以OXXX()内的注释作为文件名"),                                  # 36
    ("訊息設定", "Reply Programs", "消息设置"),                    # 37
    ("檔案讀取錯誤", "Program not found", "文件读取错误"),         # 38
    ("檔案儲存成功", "Program saved", "文件保存成功"),             # 39
    ("輸出檔案：", "Reply program:", "输出文件："),                # 40
    ("檔名：", "File name:", "文件名："),                          # 41
    ("訊息", "message", "消息"),                                  # 42 caption of its messages
    ("程式", "Programs", "程序"),                                  # 43 program chooser's first filter
    ("所有檔案", "All files", "所有文件"),                          # 44 its second filter
    ("續傳：", "Restart:", "续传："),                                # 45 auto mode's restart letter
    ("機器索取檔案時，以此字母的一行（如「(R=N84210)」）要求從某一單節續傳；空白則不續傳",
     "A line of this letter beside the name line of a request (\"(R=N84210)\") asks for the program from that block; empty turns restarts off",
     "机床索取文件时，以此字母的一行（如“(R=N84210)”）要求从某一程序段续传；空白则不续传"),  # 46 its tip
],
"[Transfer]": [
    ("傳輸設定", "Port Settings", "传输设置"),                     # 0
    ("確定", "OK", "确定"),                                       # 1
    ("新增", "Add", "添加"),                                      # 2
    ("刪除", "Delete", "删除"),                                   # 3
    ("離開", "Cancel", "退出"),                                   # 4
    ("名稱", "Name", "名称"),                                     # 5
    ("連接埠", "Port", "端口"),                                    # 6
    ("傳輸速率", "Baud", "波特率"),                                # 7
    ("同位檢查", "Parity", "校验位"),                              # 8
    ("資料位元", "Data Bits", "数据位"),                           # 9
    ("停止位元", "Stop Bits", "停止位"),                           # 10
    ("流量控制", "Handshake", "流控制"),                           # 11
    ("工作目錄", "Folder", "工作目录"),                            # 12
    ("副檔名", "Mask", "扩展名"),                                  # 13
    ("類型", "Link", "类型"),                                     # 14
    ("確定要刪除這個傳輸設定嗎?", "Delete this port setting?", "确定要删除这个传输设置吗?"),  # 15
    ("訊息", "message", "消息"),                                  # 16 caption of its messages
],
"[TransferFile]": [
    ("傳送檔案", "Send", "发送文件"),                              # 0
    ("通訊協定", "Line", "通信参数"),                              # 1
    ("無法開啟連接埠", "The port cannot be opened.", "无法打开端口"),  # 2
    ("確認傳送", "Start", "开始发送"),                             # 3
    ("繼續傳送", "Continue", "继续发送"),                          # 4
    ("暫停傳送", "Pause", "暂停发送"),                             # 5
    ("傳送檔案", "Programs", "发送文件"),                          # 6
    ("傳送內容", "Sent", "发送内容"),                              # 7
    ("電腦待命", "Wait for machine", "电脑待命"),                  # 8
    ("離開", "Exit", "退出"),                                     # 9
    ("已傳送字元", "Characters sent", "已发送字符"),               # 10
    ("剩餘時間", "Time left", "剩余时间"),                         # 11
    ("線路已數秒未接收資料，但機器並未暫停傳送。仍在等待線路接收。",
     "The line has taken no data for several seconds although the machine does not hold it. Still waiting for it.",
     "线路已数秒未接收数据，但机床并未暂停发送。仍在等待线路接收。"),  # 12
    ("正在傳送 %1，已送出 %2 / %3 字元。",
     "%1 is being sent: %2 of %3 characters have gone out.",
     "正在发送 %1，已发出 %2 / %3 个字符。"),                      # 13 (%1 file, %2 sent, %3 total)
    ("要停止傳送並關閉視窗嗎?", "Stop sending and close the window?", "要停止发送并关闭窗口吗?"),  # 14
    ("是", "Yes", "是"),                                          # 15
    ("否", "No", "否"),                                           # 16
    ("訊息", "message", "消息"),                                  # 17 caption of its messages
    ("流量控制", "Flow", "流控制"),                                # 18 line label (" " + text + ":")
    ("無法讀取檔案 %1:%2", "The file %1 could not be read: %2", "无法读取文件 %1:%2"),  # 19
    ("已送出其中 %1 個字元,傳送已停止。", "%1 of its characters were sent; the transfer has stopped.",
     "已发出其中 %1 个字符,发送已停止。"),                           # 20
    ("連接埠中斷:%1", "The port was lost: %1", "端口断开:%1"),      # 21
    ("檔案 %1:已送出其中 %2 個字元。", "File %1: %2 of its characters were sent.",
     "文件 %1:已发出其中 %2 个字符。"),                              # 22
    ("所有檔案都已交給連接埠,但最後幾個字元可能沒有送到機器。",
     "Every file had been handed to the port, but the last characters may not have reached the machine.",
     "所有文件都已交给端口,但最后几个字符可能没有送到机床。"),         # 23
    ("這些檔案是空的:%1。仍要傳送嗎(只送出開始碼與結束碼)?",
     "These files are empty: %1. Send them anyway (only the start and end codes)?",
     "这些文件是空的:%1。仍要发送吗(只发出开始码与结束码)?"),        # 24 (%1 file names)
    ("機器自 %1 起以 XOFF 暫停傳送 (%2)", "Held by the machine (XOFF) since %1 (%2)",
     "机床自 %1 起以 XOFF 暂停发送 (%2)"),                          # 25 (%1 clock time, %2 how long)
    ("機器自 %1 起關閉 CTS 暫停傳送 (%2)", "Held by the machine (CTS off) since %1 (%2)",
     "机床自 %1 起关闭 CTS 暂停发送 (%2)"),                         # 26 (%1 clock time, %2 how long)
    ("機器自 %1 起以 XOFF 並關閉 CTS 暫停傳送 (%2)", "Held by the machine (XOFF and CTS off) since %1 (%2)",
     "机床自 %1 起以 XOFF 并关闭 CTS 暂停发送 (%2)"),                # 27 (%1 clock time, %2 how long)
    ("機器暫停傳送已久。若機器不是停在 M00/M01、進給暫停或換刀，可能已關機或傳輸線已脫落，請檢查。仍在等待，不會遺失任何字元。",
     "The machine has held the line for a long time. Unless it is stopped on purpose (M00/M01, feed hold, "
     "tool change), it may be off or its cable out: please check. Still waiting; nothing is lost.",
     "机床暂停发送已久。若机床不是停在 M00/M01、进给保持或换刀，可能已关机或通信电缆已脱落，请检查。仍在等待，不会丢失任何字符。"),  # 28
    ("%1 在選擇傳送之後已在磁碟上被修改、取代或刪除,已不是當時預覽的程式。沒有送出任何字元;請在檔案清單中檢查後再傳送。",
     "%1 was changed, replaced or removed on disk after Send was chosen: it is not the program the preview showed. "
     "Nothing of it was sent; check it in the file list, then send again.",
     "%1 在选择发送之后已在磁盘上被修改、替换或删除,已不是当时预览的程序。没有发出任何字符;请在文件列表中检查后再发送。"),  # 29 (%1 the file)
    ("從程式段重新開始…", "Restart at block…",
     "从程序段重新开始…"),  # 30 button, chooser's title
    ("程式段、行號或文字:", "Block, line or text:",
     "程序段、行号或文字:"),  # 31
    ("尋找", "Find",
     "查找"),  # 32
    ("停止", "Stop",
     "停止"),  # 33 stops the search
    ("正在 %1 中尋找 %2…", "Looking for %2 in %1…",
     "正在 %1 中查找 %2…"),  # 34 (%1 file, %2 what)
    ("程式中沒有程式段 %1。", "There is no block %1 in the program.",
     "程序中没有程序段 %1。"),  # 35 (%1 N84210)
    ("程式在第 %1 行之前就結束了。", "The program ends before line %1.",
     "程序在第 %1 行之前就结束了。"),  # 36
    ("程式中沒有任何一行含有「%1」。", "No line of the program holds \"%1\".",
     "程序中没有任何一行含有“%1”。"),  # 37
    ("無法讀取 %1:%2", "%1 cannot be read: %2",
     "无法读取 %1:%2"),  # 38 (%1 file, %2 reason)
    ("請輸入程式段(N1200)、行號(1200)或要尋找的文字。", "Type a block (N1200), a line number (1200) or a text to look for.",
     "请输入程序段(N1200)、行号(1200)或要查找的文字。"),  # 39
    ("上一次換刀(第 %1 行)", "Previous tool change (line %1)",
     "上一次换刀(第 %1 行)"),  # 40
    ("上一個安全點(第 %1 行)", "Previous safe point (line %1)",
     "上一个安全点(第 %1 行)"),  # 41
    ("重新開始的程式頭(在「%」之後、程式段之前送出):", "Restart header (sent after \"%\", before the block):",
     "重新开始的程序头(在“%”之后、程序段之前发送):"),  # 42
    ("程式頭", "Header line",
     "程序头"),  # 43 column
    ("來源", "Comes from",
     "来源"),  # 44 column
    ("第 %1 行 — %2", "line %1 — %2",
     "第 %1 行 — %2"),  # 45 (%1 line, %2 what it restores)
    ("自行加入", "added by hand",
     "手动加入"),  # 46
    ("%1(已修改)", "%1 (edited)",
     "%1(已修改)"),  # 47
    ("不送程式頭(只送「%」與從程式段起的程式)", "None: send \"%\" and the program from the block alone",
     "不发送程序头(只发送“%”与从程序段起的程序)"),  # 48
    ("加入一行", "Add Line",
     "添加一行"),  # 49
    ("刪除此行", "Delete Line",
     "删除此行"),  # 50
    ("程式頭的一行不可含有%1:它會在機器上%2。這一行沒有改變。", "A header line may not hold %1: it would %2 on the machine. The line was not changed.",
     "程序头的一行不可含有%1:它会在机床上%2。这一行没有改变。"),  # 51 (%1 52 or 53, %2 54 or 55)
    ("「%」", "a \"%\"",
     "“%”"),  # 52
    ("控制字元(%1)", "a control character (%1)",
     "控制字符(%1)"),  # 53
    ("結束程式", "end the program",
     "结束程序"),  # 54
    ("擾亂程式", "upset the program",
     "扰乱程序"),  # 55
    ("警告:在這裡重新開始有危險", "Warnings: a restart here is dangerous",
     "警告:在这里重新开始有危险"),  # 56
    ("自第 %1 行起固定循環仍有效(之後沒有 G80):之後的程式段只是位置,每一段都會再鑽一次,而深度、R 點與進給都不在程式頭裡。", "A canned cycle is in force since line %1 (no G80 since): the blocks after it are positions only, and each drills again with a depth, R level and feed the header does not set.",
     "自第 %1 行起固定循环仍有效(之后没有 G80):之后的程序段只是位置,每一段都会再钻一次,而深度、R 点与进给都不在程序头里。"),  # 57
    ("自第 %1 行起刀徑補正(G41/G42)仍有效,之後沒有 G40:控制器需要切入動作才能建立補正,從輪廓中間開始可能切傷工件。", "Cutter compensation (G41/G42) is on since line %1, with no G40 since: the control needs a lead-in move to take it up; starting mid-contour may cut the part.",
     "自第 %1 行起刀具半径补偿(G41/G42)仍有效,之后没有 G40:控制器需要切入动作才能建立补偿,从轮廓中间开始可能切伤工件。"),  # 58
    ("此程式段在子程式中(自第 %1 行起):主程式呼叫它時的狀態與返回的位置在此無法得知。", "The block lies inside a subprogram (since line %1): the main program's state when it called it, and where to return to, are not known here.",
     "此程序段在子程序中(自第 %1 行起):主程序调用它时的状态与返回的位置在此无法得知。"),  # 59
    ("此程式段在巨集迴圈中(第 %1 行的 WHILE):迴圈的計數變數不在程式頭裡,迴圈次數會不對。", "The block lies inside a macro loop (the WHILE at line %1): the header does not set the loop's counter, so it runs a wrong number of times.",
     "此程序段在宏程序循环中(第 %1 行的 WHILE):循环的计数变量不在程序头里,循环次数会不对。"),  # 60
    ("第一個移動的程式段沒有指出如何移動,或以增量移動(見第 %1 行):程式頭不恢復移動模式(G00/G01/G02/G03)。", "The first block that moves does not say how it moves, or moves incrementally (see line %1): the header does not restore the motion mode (G00/G01/G02/G03).",
     "第一个移动的程序段没有指出如何移动,或以增量移动(见第 %1 行):程序头不恢复移动模式(G00/G01/G02/G03)。"),  # 61
    ("從此程式段傳送", "Send from This Block",
     "从此程序段发送"),  # 62
    ("取消", "Cancel",
     "取消"),  # 63
    ("這次重新開始有 %1 個警告(見清單)。仍要從 %2 傳送嗎?", "This restart has %1 warning(s) (see the list). Send from %2 anyway?",
     "这次重新开始有 %1 个警告(见列表)。仍要从 %2 发送吗?"),  # 64 (%1 how many, %2 66 or 67)
    ("從 %1 重新開始", "Restart at %1",
     "从 %1 重新开始"),  # 65 (%1 66 or 67)
    ("%1(第 %2 行)", "%1 (line %2)",
     "%1(第 %2 行)"),  # 66 (%1 N84210, %2 line)
    ("第 %1 行", "line %1",
     "第 %1 行"),  # 67
    ("%1 在選擇重新開始的程式段之後已被修改、取代或刪除,沒有送出任何字元。請重新選擇程式段。", "%1 was changed, replaced or removed after the restart was planned; nothing of it was sent. Choose the block again.",
     "%1 在选择重新开始的程序段之后已被修改、替换或删除,没有发出任何字符。请重新选择程序段。"),  # 68 (%1 the file)
    ("程式段:%1", "Block: %1",
     "程序段:%1"),  # 69
    ("第 %1 行是程式的「%」,不是程式段:請選擇一個程式段。", "Line %1 is the program's \"%\", not a block: choose a block.",
     "第 %1 行是程序的“%”,不是程序段:请选择一个程序段。"),  # 70
    ("前後幾行(選定的一行有標記):", "Lines around it (the chosen one is marked):",
     "前后几行(选定的一行有标记):"),  # 71
    ("程式頭:無", "Header: none",
     "程序头:无"),  # 72
    ("程式頭(%1 行):", "Header (%1 lines):",
     "程序头(%1 行):"),  # 73
    ("程式開頭", "program start",
     "程序开头"),  # 74 to 90: what a header line restores
    ("單位", "units",
     "单位"),  # 75
    ("平面", "plane",
     "平面"),  # 76
    ("絕對/增量", "distance mode",
     "绝对/增量"),  # 77
    ("進給模式", "feed mode",
     "进给模式"),  # 78
    ("工件座標", "work offset",
     "工件坐标系"),  # 79
    ("刀具", "tool",
     "刀具"),  # 80
    ("換刀", "tool change",
     "换刀"),  # 81
    ("下一把刀", "next tool",
     "下一把刀"),  # 82
    ("刀長補正", "tool length offset",
     "刀具长度补偿"),  # 83
    ("刀徑補正號", "cutter radius register",
     "刀具半径补偿号"),  # 84
    ("主軸轉速上限", "spindle speed limit",
     "主轴转速上限"),  # 85
    ("主軸轉速模式", "spindle speed mode",
     "主轴转速模式"),  # 86
    ("主軸轉速", "spindle speed",
     "主轴转速"),  # 87
    ("主軸轉向", "spindle direction",
     "主轴转向"),  # 88
    ("切削液", "coolant",
     "冷却液"),  # 89
    ("進給", "feed",
     "进给"),  # 90
    ("第 %1 行在程式開頭的「%」(第 %2 行)之前:從這裡傳送,機器收到「%」就結束程式。請選擇程式中的一個程式段。",
     "Line %1 comes before the program's opening \"%\" (line %2): sent from there, the \"%\" would end the program on the machine. Choose a block of the program.",
     "第 %1 行在程序开头的“%”(第 %2 行)之前:从这里发送,机床收到“%”就结束程序。请选择程序中的一个程序段。"),  # 91
],
"[ReceiveFile]": [
    ("接收檔案", "Receive", "接收文件"),                           # 0
    ("傳輸設定", "Line", "传输设置"),                              # 1
    ("無法開啟連接埠", "The port cannot be opened.", "无法打开端口"),  # 2
    ("儲存路徑", "Save to", "保存路径"),                           # 3
    ("接收字元數", "Characters", "接收字符数"),                    # 4
    ("接受字元", "Received", "接收字符"),                          # 5
    ("離開", "Exit", "退出"),                                     # 6
    ("有一個程式尚未儲存，機器送來的新程式沒有接收。請先用「另存新檔」儲存等待中的程式。",
     "A program is waiting to be saved, so the machine's new program was not received. Save the waiting program with Save as... first.",
     "有一个程序尚未保存，机床发来的新程序没有接收。请先用“另存为”保存等待中的程序。"),  # 7 no longer used
    ("另存新檔...", "Save as...", "另存为..."),                    # 8
    ("訊息", "message", "消息"),                                  # 9 caption of its messages
    ("流量控制", "Flow", "流控制"),                                # 10 line label (" " + text + ":")
    ("連接埠中斷:%1", "The port was lost: %1", "端口断开:%1"),      # 11
    ("無法在此寫入檔案 %1，因此不接收:%2",
     "The file %1 cannot be written there, so nothing is received: %2",
     "无法在此写入文件 %1，因此不接收:%2"),                          # 12 (%1 file, %2 reason)
    ("程式沒有結束。已收到的 %1 字元保存在 %2，目標檔案沒有變更。",
     "The program did not end. The %1 characters that arrived are kept in %2; the target file is unchanged.",
     "程序没有结束。已收到的 %1 个字符保存在 %2，目标文件没有更改。"),   # 13 (%1 count, %2 file)
    ("程式沒有結束，也沒有收到任何字元，沒有保存任何東西。",
     "The program did not end and no character arrived; nothing was kept.",
     "程序没有结束，也没有收到任何字符，没有保存任何内容。"),          # 14
    ("無法寫入 %1:%2。收到的字元暫存在記憶體中。",
     "%1 cannot be written: %2. What arrives is held in memory meanwhile.",
     "无法写入 %1:%2。收到的字符暂存在内存中。"),                     # 15 no longer used (see 36)
    ("無法儲存程式", "Could not save the program", "无法保存程序"),  # 16 first line of a failed save
    ("%1:%2", "%1: %2", "%1:%2"),                                 # 17 (%1 program name, %2 reason)
    ("資料夾 %1 已經不存在", "the folder %1 no longer exists", "文件夹 %1 已经不存在"),  # 18 reason
    ("資料夾 %1 不存在", "the folder %1 does not exist", "文件夹 %1 不存在"),         # 19 reason
    ("已經有同名的資料夾", "a folder of that name is in the way", "已经有同名的文件夹"),  # 20 reason
    ("沒有寫入資料夾 %1 的權限", "no permission to write in the folder %1",
     "没有写入文件夹 %1 的权限"),                                    # 21 reason
    ("磁碟已滿", "the disk is full", "磁盘已满"),                    # 22 reason
    ("磁碟是唯讀的", "the disk is read-only", "磁盘是只读的"),        # 23 reason
    ("收到的程式仍在此視窗中，可用「另存新檔...」儲存到別處。",
     "What was received stays in this window: save it elsewhere with Save as...",
     "收到的程序仍在此窗口中，可用“另存为...”保存到别处。"),           # 24
    ("已接收的程式(選取尚未儲存的程式，再按「另存新檔...」):",
     "Programs received (select one that is not saved, then Save as...):",
     "已接收的程序(选取尚未保存的程序，再按“另存为...”):"),           # 25 heading of the program list
    ("%1:%2 字元，尚未儲存", "%1: %2 characters, not saved", "%1:%2 个字符，尚未保存"),  # 26 (%1 name, %2 count)
    ("%1:%2 字元，接收中", "%1: %2 characters, being received", "%1:%2 个字符，接收中"),  # 27
    ("%1:%2 字元，已儲存為 %3", "%1: %2 characters, saved as %3",
     "%1:%2 个字符，已保存为 %3"),                                   # 28 (%3 the file)
    ("以下程式尚未儲存:", "These programs have not been saved:", "以下程序尚未保存:"),  # 29 (+ names)
    ("要在關閉視窗前用「另存新檔...」儲存嗎？「保留並關閉」會把每個程式存成單獨的檔案，並告訴你位置。",
     "Save them with Save as... before the window closes? Keep and close keeps each one in a file of its own and tells you where.",
     "要在关闭窗口前用“另存为...”保存吗？“保留并关闭”会把每个程序存成单独的文件，并告诉你位置。"),  # 30
    ("保留並關閉", "Keep and close", "保留并关闭"),                  # 31 button
    ("取消", "Cancel", "取消"),                                     # 32 button
    ("尚未儲存的程式 %1 保留在 %2。", "The program %1, which was not saved, is kept in %2.",
     "尚未保存的程序 %1 保留在 %2。"),                                # 33 (%1 name, %2 file)
    ("無法保留程式", "Could not keep the program", "无法保留程序"),  # 34 (+ name and reason)
    ("視窗保持開啟，收到的程式沒有遺失。", "The window stays open; nothing received is lost.",
     "窗口保持打开，收到的程序没有丢失。"),                           # 35
    ("%1:%3 字元中有 %2 字元已寫入磁碟，在 %4(%5)。其餘的字元暫存在記憶體中，磁碟有空間時會自動寫入；請保持此視窗開啟。",
     "%1: %2 of its %3 characters are on the disk, in %4 (%5). The rest waits in memory and is written as soon as the disk has room; keep this window open.",
     "%1:%3 个字符中有 %2 个已写入磁盘，在 %4(%5)。其余的字符暂存在内存中，磁盘有空间时会自动写入；请保持此窗口打开。"),
    # 36 (%1 name, %2 characters on the disk, %3 all, %4 file, %5 reason)
    ("%1:%2 字元無法寫入(%3)，已遺失；磁碟上的 %4 字元保存在 %5。",
     "%1: %2 characters could not be written (%3) and are lost; the %4 characters on the disk are kept in %5.",
     "%1:%2 个字符无法写入(%3)，已丢失；磁盘上的 %4 个字符保存在 %5。"),
    # 37 (%1 name, %2 lost, %3 reason, %4 kept, %5 file)
    ("%1:%2 字元無法寫入(%3)，已遺失；磁碟上沒有此程式的任何字元。",
     "%1: %2 characters could not be written (%3) and are lost; the disk holds nothing of the program.",
     "%1:%2 个字符无法写入(%3)，已丢失；磁盘上没有此程序的任何字符。"),  # 38 (%1 name, %2 lost, %3 reason)
    ("上次沒有結束的接收留下了 %1，已保存為 %2(%3 字元)。",
     "A receive that did not end left %1 behind; it is kept as %2 (%3 characters).",
     "上次没有结束的接收留下了 %1，已保存为 %2(%3 个字符)。"),        # 39 (%1 left, %2 kept, %3 count)
],
"[AutoMode]": [
    ("自動模式", "Auto Mode", "自动模式"),                         # 0
    ("接收內容", "Received", "接收内容"),                          # 1
    ("傳送內容", "Sent", "发送内容"),                              # 2
    ("傳送紀錄", "Log", "发送记录"),                               # 3
    ("清除傳輸紀錄", "Clear Log", "清除传输记录"),                 # 4
    ("離開", "Exit", "退出"),                                     # 5
    ("無法開啟連接埠", "The port cannot be opened.", "无法打开端口"),  # 6
    ("連接埠中斷:%1。每隔數秒重新開啟。", "The port was lost: %1. It is opened again every few seconds.",
     "端口断开:%1。每隔数秒重新打开。"),                            # 7 (%1 the reason)
    ("問題:%1", "Problem: %1", "问题:%1"),                       # 8 (%1 what happened)
    ("放棄等待中的回覆", "Drop Waiting Reply", "放弃等待中的回复"),  # 9 the reply that waits for its machine
    ("%1 正在等候機台。放棄它,其他機台才能繼續。", "%1 is waiting for its machine. Drop it to let the other machines go on.",
     "%1 正在等待机台。放弃它,其他机台才能继续。"),                   # 10 tip of 9 (%1 which reply)
],
"[Viewer]": [
    ("圖片檢視", "Picture", "图片查看"),                           # 0
    ("適中大小", "Fit", "适合窗口"),                               # 1
    ("原始大小", "Actual Size", "原始大小"),                       # 2
    ("圖片放大", "Zoom In", "放大"),                               # 3
    ("圖片縮小", "Zoom Out", "缩小"),                              # 4
    ("無法開啟圖片 %1:", "The picture %1 cannot be shown:", "无法打开图片 %1:"),  # 5 (+ reason)
    ("錯誤", "error", "错误"),                                    # 6 caption of that message
],
"[Editor]": [
    ("程式編輯器", "Program Editor", "程序编辑器"),                # 0
    ("檔案", "File", "文件"),                                     # 1
    ("新增", "New", "新建"),                                      # 2
    ("開啟舊檔", "Open", "打开"),                                  # 3
    ("儲存檔案", "Save", "保存"),                                  # 4
    ("另存新檔", "Save As", "另存为"),                             # 5
    ("結束", "Exit", "退出"),                                     # 6
    ("顏色設定", "Colours", "颜色设置"),                           # 7
    (" 已經修改。", " has been changed.", " 已修改。"),             # 8
    ("要儲存變更嗎", "Save the changes", "要保存更改吗"),           # 9 (+"?")
    ("顏色設定", "Letter Colours", "颜色设置"),                    # 10
    ("確定", "OK", "确定"),                                       # 11
    ("預設值", "Defaults", "默认值"),                              # 12
    ("離開", "Cancel", "取消"),                                   # 13
    ("無法讀取檔案 %1:", "The file %1 cannot be read:", "无法读取文件 %1:"),  # 14 (+ reason)
    ("%1 不是文字檔(含有 NUL 字元),無法編輯。", "%1 is not a text file (it holds NUL characters) and cannot be edited.",
     "%1 不是文本文件(含有 NUL 字符),无法编辑。"),                   # 15
    ("%1 太大,編輯器最多開啟 %2 MB 的檔案。", "%1 is too large: the editor opens files of up to %2 MB.",
     "%1 太大,编辑器最多打开 %2 MB 的文件。"),                       # 16
    ("找不到檔案 %1,它可能已被移動或刪除。", "The file %1 is no longer there; it may have been moved or deleted.",
     "找不到文件 %1,它可能已被移动或删除。"),                        # 17
    ("無法儲存檔案 %1:", "The file %1 cannot be saved:", "无法保存文件 %1:"),  # 18 (+ reason)
    ("第 %1 行的字元「%2」無法用這個檔案的編碼寫入,檔案沒有儲存。",
     "The character \"%2\" in line %1 cannot be written in this file's encoding; the file was not saved.",
     "第 %1 行的字符“%2”无法用此文件的编码写入,文件没有保存。"),      # 19
    ("錯誤", "error", "错误"),                                    # 20 caption of its messages
    ("正在開啟 %1 ...", "Opening %1 ...", "正在打开 %1 ..."),        # 21 progress of a large program
    ("下列字母的顏色設定無法讀取,改用預設顏色:", "These letters' colour settings cannot be read; they show in their default colours:",
     "下列字母的颜色设置无法读取,改用默认颜色:"),                       # 22 (+ one line per letter)
    ("編輯", "Edit", "编辑"),                                     # 23 Edit menu (+"(&E)")
    ("復原", "Undo", "撤销"),                                     # 24 (+"(&U)")
    ("重做", "Redo", "重做"),                                     # 25 (+"(&R)")
    ("移至行或單節", "Go to Line or Block", "转到行或程序段"),        # 26 (+"(&G)..."); the go-to dialog's title
    ("行號,或 N 與單節號碼(例如 N1200):", "Line number, or N and a block number (e.g. N1200):",
     "行号,或 N 加程序段号(例如 N1200):"),                         # 27
    ("程式只有 %1 行。", "The program has only %1 lines.", "程序只有 %1 行。"),  # 28
    ("找不到單節 %1。", "There is no block %1 in the program.", "找不到程序段 %1。"),  # 29
    ("請輸入行號,或 N 與單節號碼。", "Type a line number, or N and a block number.",
     "请输入行号,或 N 加程序段号。"),                                # 30
    ("與檔案比對", "Compare with", "与文件比较"),                    # 31 File menu (+"(&W)...")
    ("程式比對", "Program Compare", "程序比较"),                     # 32 compare window's title
    ("下一個差異", "Next Difference", "下一处差异"),                  # 33 (+" (F8)")
    ("上一個差異", "Previous Difference", "上一处差异"),              # 34 (+" (Shift+F8)")
    ("%1 個差異", "Differences: %1", "%1 处差异"),                    # 35 status line
    ("修改", "Changed", "修改"),                                    # 36 legend
    ("新增(只在右邊)", "Added (right only)", "新增(仅右侧)"),          # 37 legend
    ("刪除(只在左邊)", "Removed (left only)", "删除(仅左侧)"),         # 38 legend
    ("換行字元:左邊 %1,右邊 %2", "Line ends: left %1, right %2", "换行符:左侧 %1,右侧 %2"),  # 39
    ("混合", "mixed", "混合"),                                      # 40 line ends of more than one kind
    ("無", "none", "无"),                                          # 41 no line end at all
    ("正在比對 ...", "Comparing ...", "正在比较 ..."),               # 42 progress
    ("(未儲存的修改)", "(unsaved changes)", "(未保存的修改)"),          # 43 after the editor's file name
    ("第 %1 個,共 %2 個", "showing %1 of %2", "第 %1 处,共 %2 处"),  # 44 status line
    ("選擇要與 %1 比對的檔案", "Choose the file to compare %1 with", "选择要与 %1 比较的文件"),  # 45 file dialog's title
    ("以其他編碼重新開啟", "Reopen with Encoding", "以其他编码重新打开"),  # 46 File submenu (+"(&E)")
    ("正在儲存 %1 ...", "Saving %1 ...", "正在保存 %1 ..."),         # 47 progress of a save
    ("%1 在開啟後被其他程式修改或截短,未修改的部分已不是畫面上的內容,檔案沒有儲存。",
     "%1 was changed or shortened by another program after it was opened; its unchanged parts are no longer what is shown, so the file was not saved.",
     "%1 在打开后被其他程序修改或截短,未修改的部分已不是屏幕上的内容,文件没有保存。"),  # 48
    ("尋找", "Find", "查找"),                                     # 49 (+"(&F)..."); the find dialog's title
    ("取代", "Replace", "替换"),                                  # 50 (+"(&H)..."); title and button with replacing
    ("找下一個", "Find Next", "查找下一个"),                         # 51 (+"(&N)"); also a button
    ("找上一個", "Find Previous", "查找上一个"),                     # 52 (+"(&V)"); also a button
    ("尋找目標:", "Find what:", "查找内容:"),                        # 53
    ("取代為:", "Replace with:", "替换为:"),                         # 54
    ("大小寫須相符", "Match case", "区分大小写"),                     # 55
    ("全字拼寫須相符", "Whole word", "全字匹配"),                     # 56
    ("規則運算式", "Regular expression", "正则表达式"),               # 57
    ("全部取代", "Replace All", "全部替换"),                         # 58
    ("關閉", "Close", "关闭"),                                    # 59
    ("找不到符合的文字。", "No match found.", "找不到匹配的文本。"),     # 60
    ("已到程式結尾,從開頭繼續尋找。", "Reached the end of the program; continued from the start.",
     "已到程序结尾,从开头继续查找。"),                                # 61
    ("已到程式開頭,從結尾繼續尋找。", "Reached the start of the program; continued from the end.",
     "已到程序开头,从结尾继续查找。"),                                # 62
    ("已取代 %1 處。", "%1 replacements", "已替换 %1 处。"),          # 63
    ("已取代 1 處。", "1 replacement", "已替换 1 处。"),              # 64
    ("規則運算式有誤(第 %2 個字元):%1", "The regular expression is not valid (at character %2): %1",
     "正则表达式有误(第 %2 个字符):%1"),                            # 65 (%1 Qt's reason)
    ("請輸入要尋找的文字。", "Type the text to find.", "请输入要查找的文本。"),  # 66
    ("正在尋找...", "Searching...", "正在查找..."),                   # 67
    ("正在取代...", "Replacing...", "正在替换..."),                   # 68
    ("已取消,文字沒有變更。", "Cancelled; the text was not changed.", "已取消,文本没有更改。"),  # 69
    ("在每一行之內尋找,無法尋找換行。", "Matches lie within one line; a line break cannot be searched.",
     "在每一行之内查找,无法查找换行。"),                              # 70 tooltip of the text to find
    ("NC 字(位址字母與其數值)或註解中的字須完整相符:X1 可找到 X1Y2 與 G0 X1 中的 X1,找不到 X10 或 X1.5 中的;G1 找不到 G10。",
     "A whole NC word (address letter and number) or a whole word of a comment: X1 finds X1 in X1Y2 and G0 X1, not in X10 or X1.5; G1 does not find G10.",
     "NC 字(地址字母与其数值)或注释中的词须完整匹配:X1 可找到 X1Y2 与 G0 X1 中的 X1,找不到 X10 或 X1.5 中的;G1 找不到 G10。"),  # 71
    ("Qt 的規則運算式,在每一行之內比對;取代為的文字中 \\1 到 \\9 代表括號內比對到的部分。",
     "Qt regular expressions, matched within one line; in the replacement, \\1 to \\9 stand for the parts matched in parentheses.",
     "Qt 正则表达式,在每一行之内匹配;替换文本中 \\1 到 \\9 代表括号内匹配到的部分。"),  # 72
    ("已取消尋找。", "Search cancelled.", "已取消查找。"),              # 73
    ("重新編號", "Renumber", "重新编号"),                           # 74 (+"(&N)..."); the renumber dialog's title
    ("起始號碼:", "Start:", "起始号:"),                              # 75
    ("間隔:", "Step:", "间隔:"),                                     # 76
    ("只重編已有 N 號碼的單節", "Only lines that already have an N number",
     "只重编已有 N 号的程序段"),                                      # 77
    ("移除所有 N 號碼", "Remove all N numbers", "删除所有 N 号"),      # 78
    ("正在重新編號 ...", "Renumbering ...", "正在重新编号 ..."),       # 79 progress
    ("第 %1 行會得到 N%2,但控制器只接受到 N%3 的單節號碼。程式沒有改變;請用較小的起始號碼或間隔。",
     "Line %1 would get N%2, but controls take block numbers only up to N%3. Nothing was changed; choose a smaller start or step.",
     "第 %1 行会得到 N%2,但控制器只接受到 N%3 的程序段号。程序没有改变;请用较小的起始号或间隔。"),  # 80
    ("程式有 %1 個單節跳到 N 號碼(GOTO、M97 P、M99 P),改變後它們會跳到別的單節或找不到目標:",
     "Blocks that jump to N numbers (GOTO, M97 P, M99 P): %1. After the change they would jump to other blocks or find none:",
     "程序有 %1 个程序段跳转到 N 号(GOTO、M97 P、M99 P),改变后它们会跳转到别的程序段或找不到目标:"),  # 81 (+ the lines)
    ("第 %1 行:", "Line %1:", "第 %1 行:"),                          # 82 (+ the block)
    ("仍要重新編號嗎?", "Renumber all the same?", "仍要重新编号吗?"),  # 83
    ("仍要移除 N 號碼嗎?", "Remove the N numbers all the same?", "仍要删除 N 号吗?"),  # 84
    ("檔案 %1 已被其他程式修改。", "The file %1 was changed by another program.",
     "文件 %1 已被其他程序修改。"),                                   # 85 (+ 43 or 44 on the next line)
    ("要重新載入嗎?", "Load it again?", "要重新加载吗?"),              # 86
    ("這裡的修改尚未儲存。要重新載入(放棄這裡的修改),還是保留這裡的修改?",
     "The changes made here are not saved. Load the file again (dropping the changes made here), or keep them?",
     "这里的修改尚未保存。要重新加载(放弃这里的修改),还是保留这里的修改?"),  # 87
    ("重新載入", "Load Again", "重新加载"),                          # 88 button
    ("保留修改", "Keep Changes", "保留修改"),                        # 89 button
    ("檔案 %1 已被刪除或移走。文字仍在這裡,儲存檔案會再寫入它。",
     "The file %1 was deleted or moved away. The text is still here; Save writes the file again.",
     "文件 %1 已被删除或移走。文本仍在这里,保存会再次写入它。"),       # 90
    ("檔案 %1 在這裡開啟後已被其他程式修改。要用這裡的文字覆蓋它嗎?",
     "The file %1 was changed by another program after it was opened here. Write over it with the text here?",
     "文件 %1 在这里打开后已被其他程序修改。要用这里的文本覆盖它吗?"),   # 91
],
"[About]": [
    ("關於", "About", "关于"),                                    # 0
    ("Corvel DNC", "Corvel DNC", "Corvel DNC"),                  # 1
    ("CNC 程式管理與傳輸系統", "NC program library and DNC transfer", "CNC 程序管理与传输系统"),
    ("RS232 有線與無線傳輸", "RS232 wired and wireless links", "RS232 有线与无线传输"),
    # 2 to 5: the about text, shown line by line; 6 to 9: where the settings are.
    ("RTS/CTS 與 XON/XOFF 流量控制,DNC 邊傳邊做", "RTS/CTS and XON/XOFF flow control, DNC drip feed",
     "RTS/CTS 与 XON/XOFF 流量控制,DNC 在线加工"),                    # 4
    ("自動模式:機台自行要求與回傳程式", "Auto mode: the machines ask for programs and hand them in",
     "自动模式:机床自行请求与回传程序"),                              # 5
    ("設定:%1(由 --data-dir 指定)", "Settings: %1 (given by --data-dir)",
     "设置:%1(由 --data-dir 指定)"),                                   # 6 (%1 the folder)
    ("設定:%1(在程式旁:程式未安裝,其資料夾可寫入)",
     "Settings: %1 (beside the program: it is not installed and its folder can be written)",
     "设置:%1(在程序旁:程序未安装,其文件夹可写入)"),                 # 7
    ("設定:%1(使用者的資料夾:程式已安裝)", "Settings: %1 (the user's data folder: the program is installed)",
     "设置:%1(用户的数据文件夹:程序已安装)"),                         # 8
    ("設定:%1(使用者的資料夾:程式的資料夾無法寫入)",
     "Settings: %1 (the user's data folder: the program's folder cannot be written)",
     "设置:%1(用户的数据文件夹:程序的文件夹无法写入)"),               # 9
],
}

FILES = [("繁體中文.ini", 0), ("English.ini", 1), ("简体中文.ini", 2)]

def check():
    for header, entries in SECTIONS.items():
        for number, entry in enumerate(entries):
            if len(entry) != 3 or any("\r" in t or "\n" in t for t in entry):
                raise SystemExit(f"{header} line {number}: three texts without line breaks expected")


def main():
    check()
    root = pathlib.Path(__file__).resolve().parents[2] / "language"
    root.mkdir(exist_ok=True)
    for name, column in FILES:
        lines = []
        for header, entries in SECTIONS.items():
            lines.append(header)
            lines.extend(e[column] for e in entries)
        lines.append("[End]")
        data = "\ufeff" + "".join(line + "\r\n" for line in lines)
        (root / name).write_bytes(data.encode("utf-8"))
        print(root / name, len(lines), "lines")

if __name__ == "__main__":
    main()
