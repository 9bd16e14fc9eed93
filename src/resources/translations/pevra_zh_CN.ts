<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
    <context>
        <name>pevra::AttachmentActions</name>
        <message>
            <source>Preview</source>
            <translation>预览</translation>
        </message>
        <message>
            <source>“%1” cannot be opened without keeping a copy.</source>
            <translation>无法在不保留副本的情况下打开“%1”。</translation>
        </message>
        <message>
            <source>Decrypt keeps the file beside the attachment.</source>
            <translation>“解密”会将文件保存在附件旁边。</translation>
        </message>
        <message>
            <source>Decrypt</source>
            <translation>解密</translation>
        </message>
        <message>
            <source>Open</source>
            <translation>打开</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>删除</translation>
        </message>
        <message>
            <source>Error</source>
            <translation>错误</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>确定</translation>
        </message>
        <message>
            <source>Show in Folder</source>
            <translation>在文件夹中显示</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>Open decrypted file</source>
            <translation>打开解密后的文件</translation>
        </message>
        <message>
            <source>Decrypted</source>
            <translation>已解密</translation>
        </message>
        <message>
            <source>Sort</source>
            <translation>排序</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>名称</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>大小</translation>
        </message>
        <message>
            <source>Date</source>
            <translation>日期</translation>
        </message>
        <message>
            <source>Search</source>
            <translation>搜索</translation>
        </message>
        <message>
            <source>Move to Trash</source>
            <translation>移到回收站</translation>
        </message>
        <message>
            <source>Delete Permanently</source>
            <translation>永久删除</translation>
        </message>
        <message>
            <source>Reload</source>
            <translation>重新加载</translation>
        </message>
        <message>
            <source>Open Folder</source>
            <translation>打开文件夹</translation>
        </message>
        <message>
            <source>and %1 more</source>
            <translation>以及另外 %1 个</translation>
        </message>
        <message>
            <source>These files cannot be moved to the Trash. Delete them permanently?</source>
            <translation>这些文件无法移到回收站。要永久删除吗？</translation>
        </message>
        <message>
            <source>Delete these files permanently? This cannot be undone.</source>
            <translation>要永久删除这些文件吗？此操作无法撤销。</translation>
        </message>
    </context>
    <context>
        <name>pevra::AttachmentRowDelegate</name>
        <message>
            <source>Decrypted</source>
            <translation>已解密</translation>
        </message>
        <message>
            <source>Waiting</source>
            <translation>等待中</translation>
        </message>
    </context>
    <context>
        <name>pevra::LoginView</name>
        <message>
            <source>Sign in failed</source>
            <translation>登录失败</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>确定</translation>
        </message>
    </context>
    <context>
        <name>pevra::AttachmentListView</name>
        <message>
            <source>Attachments</source>
            <translation>附件列表</translation>
        </message>
    </context>
    <context>
        <name>pevra::MailAttachmentView</name>
        <message>
            <source>Attachments</source>
            <translation>附件列表</translation>
        </message>
        <message>
            <source>Reload</source>
            <translation>重新加载</translation>
        </message>
        <message>
            <source>Show in Folder</source>
            <translation>在文件夹中显示</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>Open decrypted file</source>
            <translation>打开解密后的文件</translation>
        </message>
        <message>
            <source>Decrypted</source>
            <translation>已解密</translation>
        </message>
        <message>
            <source>Sort</source>
            <translation>排序</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>名称</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>大小</translation>
        </message>
        <message>
            <source>Date</source>
            <translation>日期</translation>
        </message>
        <message>
            <source>Search</source>
            <translation>搜索</translation>
        </message>
        <message>
            <source>Move to Trash</source>
            <translation>移到回收站</translation>
        </message>
        <message>
            <source>Delete Permanently</source>
            <translation>永久删除</translation>
        </message>
        <message>
            <source>Open Folder</source>
            <translation>打开文件夹</translation>
        </message>
        <message>
            <source>Search files</source>
            <translation>搜索文件</translation>
        </message>
        <message>
            <source>Newest first</source>
            <translation>最新优先</translation>
        </message>
        <message>
            <source>Sort by</source>
            <translation>排序方式</translation>
        </message>
        <message>
            <source>File count</source>
            <translation>文件数</translation>
        </message>
        <message>
            <source>1 file</source>
            <translation>1 个文件</translation>
        </message>
        <message>
            <source>%1 files</source>
            <translation>%1 个文件</translation>
        </message>
        <message>
            <source>%1 of %2 files</source>
            <translation>%1 / %2 个文件</translation>
        </message>
    </context>
    <context>
        <name>pevra::SidebarView</name>
        <message>
            <source>Attachment</source>
            <translation>附件</translation>
        </message>
        <message>
            <source>Sign Out</source>
            <translation>退出登录</translation>
        </message>
    </context>
    <context>
        <name>pevra::SignInScreen</name>
        <message>
            <source>Hide password</source>
            <translation>隐藏密码</translation>
        </message>
        <message>
            <source>Show password</source>
            <translation>显示密码</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>密码</translation>
        </message>
        <message>
            <source>Sign In</source>
            <translation>登录</translation>
        </message>
        <message>
            <source>Pevra Extension Download</source>
            <translation>下载 Pevra 扩展</translation>
        </message>
    </context>
    <context>
        <name>DesktopServices</name>
        <message>
            <source>No web browser could open %1.</source>
            <translation>没有可以打开 %1 的网页浏览器。</translation>
        </message>
        <message>
            <source>No application is set up to open “%1”.</source>
            <translation>没有设置可以打开“%1”的应用程序。</translation>
        </message>
        <message>
            <source>No file manager could show “%1”.</source>
            <translation>没有可以显示“%1”的文件管理器。</translation>
        </message>
        <message>
            <source>Show In Finder</source>
            <translation>在文件管理器中显示</translation>
        </message>
        <message>
            <source>Show in Folder</source>
            <translation>在文件夹中显示</translation>
        </message>
    </context>
    <context>
        <name>AttachmentListModel</name>
        <message>
            <source>just now</source>
            <translation>刚刚</translation>
        </message>
        <message>
            <source>%1 min ago</source>
            <translation>%1 分钟前</translation>
        </message>
        <message>
            <source>%1 h ago</source>
            <translation>%1 小时前</translation>
        </message>
        <message>
            <source>today, %1</source>
            <translation>今天 %1</translation>
        </message>
        <message>
            <source>Decrypted</source>
            <translation>已解密</translation>
        </message>
        <message>
            <source>waiting to decrypt</source>
            <translation>等待解密</translation>
        </message>
        <message>
            <source>decrypting, %1%</source>
            <translation>正在解密，%1%</translation>
        </message>
        <message>
            <source>Folder</source>
            <translation>文件夹</translation>
        </message>
    </context>
    <context>
        <name>pevra::PreviewWindow</name>
        <message>
            <source>This file could not be shown</source>
            <translation>无法显示此文件</translation>
        </message>
        <message>
            <source>Loading…</source>
            <translation>正在加载…</translation>
        </message>
        <message>
            <source>Loading the preview</source>
            <translation>正在加载预览</translation>
        </message>
        <message>
            <source>Only the first %1 of this file is shown.</source>
            <translation>仅显示此文件的前 %1。</translation>
        </message>
        <message>
            <source>This file is empty.</source>
            <translation>此文件为空。</translation>
        </message>
        <message>
            <source>This file is too large to preview (over %1).</source>
            <translation>此文件太大，无法预览（超过 %1）。</translation>
        </message>
        <message>
            <source>Preview of %1</source>
            <translation>%1 的预览</translation>
        </message>
        <message>
            <source>Page %1 of %2</source>
            <translation>第 %1 页，共 %2 页</translation>
        </message>
        <message>
            <source>%1, page %2 of %3</source>
            <translation>%1，第 %2 页，共 %3 页</translation>
        </message>
    </context>
    <context>
        <name>pevra::PreviewCard</name>
        <message>
            <source>Open</source>
            <translation>打开</translation>
        </message>
        <message>
            <source>Decrypt</source>
            <translation>解密</translation>
        </message>
        <message>
            <source>File icon</source>
            <translation>文件图标</translation>
        </message>
        <message>
            <source>%1 · %2 · %3</source>
            <translation>%1 · %2 · %3</translation>
        </message>
    </context>
    <context>
        <name>pevra::PreviewImageView</name>
        <message>
            <source>Image: %1</source>
            <translation>图片：%1</translation>
        </message>
        <message>
            <source>%1 × %2 pixels, animated</source>
            <translation>%1 × %2 像素，动画</translation>
        </message>
        <message>
            <source>%1 × %2 pixels</source>
            <translation>%1 × %2 像素</translation>
        </message>
    </context>
</TS>