#!/usr/bin/env python3
"""Writes the three shipped language files from one table.

Each entry is (Traditional Chinese, English, Simplified Chinese). Traditional
Chinese carries the windows' built-in captions; Simplified Chinese is its
simplified form. Files are UTF-8 with a byte-order mark and CR LF line ends.
Run from the repository root: tools/language/make_language_files.py
"""
import pathlib

SECTIONS = {
"[Main]": [
    ("Corvel DNC", "Corvel DNC", "Corvel DNC"),                  # 0 title
    ("傳輸", "Transfer", "传输"),                                 # 1
    ("設定", "Settings", "设定"),                                 # 2
    ("傳送檔案", "Send", "传送档案"),                              # 3
    ("接收檔案", "Receive", "接收档案"),                           # 4
    ("自動模式", "Auto Mode", "自动模式"),                         # 5
    ("一般設定", "General", "一般设定"),                           # 6
    ("傳輸設定", "Ports", "传输设定"),                             # 7
    ("檔案名稱", "File Name", "档案名称"),                         # 8
    ("修改日期", "Modified", "修改日期"),                          # 9
    ("檔案大小", "Size", "档案大小"),                              # 10
    ("備註文", "Note", "备注文"),                                  # 11
    ("圖", "Pic", "图"),                                          # 12
    ("程式預覽區", "Program Preview", "程式预览区"),               # 13
    ("傳送暫存區", "Send Queue", "传送暂存区"),                    # 14
    ("圖片預覽區", "Picture Preview", "图片预览区"),               # 15
    ("編輯檔案", "Edit Program", "编辑档案"),                      # 16
    ("編輯備註文", "Edit Note", "编辑备注文"),                     # 17
    ("增加到暫存區", "Add to Send Queue", "增加到暂存区"),         # 18
    ("檢視", "View", "检视"),                                     # 19
    ("移除", "Remove", "移除"),                                   # 20
    ("全部移除", "Remove All", "全部移除"),                        # 21
    ("關於", "About", "关于"),                                    # 22
    ("", "", ""),                                                 # 23 not read
    ("", "", ""),                                                 # 24 not read
    ("新資料夾", "New Folder", "新资料夹"),                        # 25 new folder name
    ("確定要刪除這個資料夾以及其中所有的檔案嗎?", "Delete this folder and everything in it?",
     "确定要删除这个资料夹以及其中所有的档案吗?"),                   # 26 delete question
    ("", "", ""),                                                 # 27 not read
    ("離開", "Exit", "离开"),                                     # 28
    ("關鍵字搜尋(※欄)", "Keyword in the ※ column", "关键字搜寻(※栏)"),   # 29 keyword box hint
    ("重新整理", "Refresh", "重新整理"),                           # 30 F5
    ("沒有要傳送的檔案:請選一個程式或加入傳送暫存區。",
     "Nothing to send: select a program or fill the send queue.",
     "没有要传送的档案:请选一个程式或加入传送暂存区。"),             # 31
    ("無法讀取資料夾 %1", "The folder %1 cannot be read.", "无法读取资料夹 %1"),  # 32
    ("備註文無法顯示:%1", "Notes are not shown: %1", "备注文无法显示:%1"),        # 33
    ("程式傳送中,離開會中斷傳送:", "A program is being sent; exiting stops it:",
     "程式传送中,离开会中断传送:"),                                  # 34 exit question
    ("確定要停止傳送並離開嗎?", "Stop sending and exit?", "确定要停止传送并离开吗?"),  # 35
],
"[General]": [
    ("一般設定", "General Settings", "一般设定"),                  # 0
    ("基本設定", "Basic", "基本设定"),                             # 1
    ("副檔名設定", "File Masks", "副档名设定"),                    # 2
    ("自定義副檔名", "Extension", "自定义副档名"),                  # 3 (+":")
    ("新增", "Add", "新增"),                                      # 4
    ("刪除", "Delete", "删除"),                                   # 5
    ("語言設定", "Language", "语言设定"),                          # 6
    ("編輯器設定", "Editor", "编辑器设定"),                        # 7
    ("內建編輯器", "Built-in editor", "内建编辑器"),               # 8
    ("外部編輯器", "External editor", "外部编辑器"),               # 9
    ("備註文使用設定", "Notes", "备注文使用设定"),                 # 10
    ("內建資料庫", "Notes database", "内建资料库"),                # 11
    ("檔案註解式", "Program comment", "档案注解式"),               # 12
    ("程式瀏覽設定", "Program Preview", "程式浏览设定"),           # 13
    ("全文瀏覽", "Whole program", "全文浏览"),                     # 14
    ("瀏覽行數:", "First lines:", "浏览行数:"),                    # 15
    ("圖片檢視器設定", "Picture Viewer", "图片检视器设定"),        # 16
    ("內建檢視器", "Built-in viewer", "内建检视器"),               # 17
    ("外部檢視器", "External viewer", "外部检视器"),               # 18
    ("傳輸參數設定", "Auto Mode", "传输参数设定"),                 # 19
    ("傳輸指令設定", "Request Program", "传输指令设定"),           # 20
    ("索取檔案", "Request", "索取档案"),                           # 21 (+"(Oxxxx):")
    ("目錄", "Directory", "目录"),                                # 22 (+":")
    ("資料夾", "Folder", "资料夹"),                                # 23 (+":")
    ("目錄清單", "Directories", "目录清单"),                       # 24
    ("資料夾清單", "Folders", "资料夹清单"),                       # 25
    ("編號", "No.", "编号"),                                      # 26
    ("目錄", "Directory", "目录"),                                # 27
    ("資料夾", "Folder", "资料夹"),                                # 28
    ("確定", "OK", "确定"),                                       # 29
    ("預設值", "Defaults", "预设值"),                              # 30
    ("取消", "Cancel", "取消"),                                   # 31
    ("選擇目錄", "Choose a directory", "选择目录"),                # 32
    ("副檔名只能輸入英文字母與數字", "Only letters and digits can be typed.",
     "副档名只能输入英文字母与数字"),                                # 33
    ("檔案儲存設定", "Saving Programs", "档案储存设定"),           # 34
    ("相同檔名覆蓋", "Replace a file of the same name", "相同档名覆盖"),  # 35
    ("以OXXX()內備註作為檔名", "Name the file after the OXXX() comment",
     "以OXXX()内备注作为档名"),                                     # 36
    ("訊息設定", "Reply Programs", "讯息设定"),                    # 37
    ("檔案讀取錯誤", "Program not found", "档案读取错误"),         # 38
    ("檔案儲存成功", "Program saved", "档案储存成功"),             # 39
    ("輸出檔案：", "Reply program:", "输出档案："),                # 40
    ("檔名：", "File name:", "档名："),                            # 41
],
"[Transfer]": [
    ("傳輸設定", "Port Settings", "传输设定"),                     # 0
    ("確定", "OK", "确定"),                                       # 1
    ("新增", "Add", "新增"),                                      # 2
    ("刪除", "Delete", "删除"),                                   # 3
    ("離開", "Cancel", "离开"),                                   # 4
    ("名稱", "Name", "名称"),                                     # 5
    ("連接埠", "Port", "连接埠"),                                  # 6
    ("傳輸速率", "Baud", "传输速率"),                              # 7
    ("同位檢查", "Parity", "同位检查"),                            # 8
    ("資料位元", "Data Bits", "资料位元"),                         # 9
    ("停止位元", "Stop Bits", "停止位元"),                         # 10
    ("流量控制", "Handshake", "流量控制"),                         # 11
    ("工作目錄", "Folder", "工作目录"),                            # 12
    ("副檔名", "Mask", "副档名"),                                  # 13
    ("類型", "Link", "类型"),                                     # 14
    ("確定要刪除這個傳輸設定嗎?", "Delete this port setting?", "确定要删除这个传输设定吗?"),  # 15
],
"[TransferFile]": [
    ("傳送檔案", "Send", "传送档案"),                              # 0
    ("通訊協定", "Line", "通讯协定"),                              # 1
    ("無法開啟連接埠", "The port cannot be opened.", "无法开启连接埠"),  # 2
    ("確認傳送", "Start", "确认传送"),                             # 3
    ("繼續傳送", "Continue", "继续传送"),                          # 4
    ("暫停傳送", "Pause", "暂停传送"),                             # 5
    ("傳送檔案", "Programs", "传送档案"),                          # 6
    ("傳送內容", "Sent", "传送内容"),                              # 7
    ("電腦待命", "Wait for machine", "电脑待命"),                  # 8
    ("離開", "Exit", "离开"),                                     # 9
    ("已傳送字元", "Characters sent", "已传送字元"),               # 10
    ("剩餘時間", "Time left", "剩余时间"),                         # 11
    ("線路已數秒未接收資料，但機器並未暫停傳送。仍在等待線路接收。",
     "The line has taken no data for several seconds although the machine does not hold it. Still waiting for it.",
     "线路已数秒未接收资料，但机器并未暂停传送。仍在等待线路接收。"),  # 12
    ("正在傳送 %1，已送出 %2 / %3 字元。",
     "%1 is being sent: %2 of %3 characters have gone out.",
     "正在传送 %1，已送出 %2 / %3 字元。"),                        # 13 (%1 file, %2 sent, %3 total)
    ("要停止傳送並關閉視窗嗎?", "Stop sending and close the window?", "要停止传送并关闭视窗吗?"),  # 14
    ("是", "Yes", "是"),                                          # 15
    ("否", "No", "否"),                                           # 16
    ("這些檔案是空的:%1\n仍要傳送嗎(只送出開始碼與結束碼)?",
     "These files are empty: %1\nSend them anyway (only the start and end codes)?",
     "这些档案是空的:%1\n仍要传送吗(只送出开始码与结束码)?"),        # 17 (%1 file names)
],
"[ReceiveFile]": [
    ("接收檔案", "Receive", "接收档案"),                           # 0
    ("傳輸設定", "Line", "传输设定"),                              # 1
    ("無法開啟連接埠", "The port cannot be opened.", "无法开启连接埠"),  # 2
    ("儲存路徑", "Save to", "储存路径"),                           # 3
    ("接收字元數", "Characters", "接收字元数"),                    # 4
    ("接受字元", "Received", "接受字元"),                          # 5
    ("離開", "Exit", "离开"),                                     # 6
    ("有一個程式尚未儲存，機器送來的新程式沒有接收。請先用「另存新檔」儲存等待中的程式。",
     "A program is waiting to be saved, so the machine's new program was not received. Save the waiting program with Save as... first.",
     "有一个程式尚未储存，机器送来的新程式没有接收。请先用「另存新档」储存等待中的程式。"),  # 7
    ("另存新檔...", "Save as...", "另存新档..."),                  # 8
    ("無法在此寫入檔案 %1，因此不接收:%2",
     "The file %1 cannot be written there, so nothing is received: %2",
     "无法在此写入档案 %1，因此不接收:%2"),                          # 9 (%1 file, %2 reason)
    ("連接埠中斷:%1", "The port was lost: %1", "连接埠中断:%1"),     # 10 (%1 reason)
    ("程式沒有結束。已收到的 %1 字元保存在 %2，目標檔案沒有變更。",
     "The program did not end. The %1 characters that arrived are kept in %2; the target file is unchanged.",
     "程式没有结束。已收到的 %1 字元保存在 %2，目标档案没有变更。"),   # 11 (%1 count, %2 file)
    ("程式沒有結束，也沒有收到任何字元，沒有保存任何東西。",
     "The program did not end and no character arrived; nothing was kept.",
     "程式没有结束，也没有收到任何字元，没有保存任何东西。"),          # 12
    ("無法寫入 %1:%2。收到的字元暫存在記憶體中。",
     "%1 cannot be written: %2. What arrives is held in memory meanwhile.",
     "无法写入 %1:%2。收到的字元暂存在记忆体中。"),                   # 13 (%1 file, %2 reason)
],
"[AutoMode]": [
    ("自動模式", "Auto Mode", "自动模式"),                         # 0
    ("接收內容", "Received", "接收内容"),                          # 1
    ("傳送內容", "Sent", "传送内容"),                              # 2
    ("傳送紀錄", "Log", "传送纪录"),                               # 3
    ("清除傳輸紀錄", "Clear Log", "清除传输纪录"),                 # 4
    ("離開", "Exit", "离开"),                                     # 5
    ("無法開啟連接埠", "The port cannot be opened.", "无法开启连接埠"),  # 6
    ("連接埠中斷:%1。每隔數秒重新開啟。", "The port was lost: %1. It is opened again every few seconds.",
     "连接埠中断:%1。每隔数秒重新开启。"),                          # 7 (%1 the reason)
    ("問題:%1", "Problem: %1", "问题:%1"),                       # 8 (%1 what happened)
],
"[Viewer]": [
    ("圖片檢視", "Picture", "图片检视"),                           # 0
    ("適中大小", "Fit", "适中大小"),                               # 1
    ("原始大小", "Actual Size", "原始大小"),                       # 2
    ("圖片放大", "Zoom In", "图片放大"),                           # 3
    ("圖片縮小", "Zoom Out", "图片缩小"),                          # 4
],
"[Editor]": [
    ("程式編輯器", "Program Editor", "程式编辑器"),                # 0
    ("檔案", "File", "档案"),                                     # 1
    ("新增", "New", "新增"),                                      # 2
    ("開啟舊檔", "Open", "开启旧档"),                              # 3
    ("儲存檔案", "Save", "储存档案"),                              # 4
    ("另存新檔", "Save As", "另存新档"),                           # 5
    ("結束", "Exit", "结束"),                                     # 6
    ("顏色設定", "Colours", "颜色设定"),                           # 7
    (" 已經修改。", " has been changed.", " 已经修改。"),           # 8
    ("要儲存變更嗎?", "Save the changes?", "要储存变更吗?"),        # 9
    ("顏色設定", "Letter Colours", "颜色设定"),                    # 10
    ("確定", "OK", "确定"),                                       # 11
    ("預設值", "Defaults", "预设值"),                              # 12
    ("離開", "Cancel", "离开"),                                   # 13
],
"[About]": [
    ("關於", "About", "关于"),                                    # 0
    ("Corvel DNC", "Corvel DNC", "Corvel DNC"),                  # 1
    ("CNC 程式管理與傳輸系統", "NC program library and DNC transfer", "CNC 程式管理与传输系统"),
    ("RS232 有線與無線傳輸", "RS232 wired and wireless links", "RS232 有线与无线传输"),
],
}

FILES = [("繁體中文.ini", 0), ("English.ini", 1), ("简体中文.ini", 2)]

def main():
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
