// デモのスタートスクリプト：変数、ループ、サブルーチン、文字列命令
@@top
\gvar,int,DemoDone,Total,Loops
\gvar,str,Trace,Title,Words

// 背景：タイトルの絵
\gvar,img,Bg,Chara
\gvar,eff,Fx
\scp,Bg
\l,"System\bg\title.png"
\p,0,0,0,0
\e,1

// ループ：1から10までの和、3で止まる内側ループ
\for,Loops=1,Loops<=10,Loops=Loops+1
\cal,Total=Total+Loops
\next
\gvar,int,i
\for,i=0,i<10,i=i+1
\if,i==1
\cnt
\fi
\if,i==3
\brk
\fi
\cal,Trace=Trace+i
\next

// 条件分岐
\case,Total
\ans,54
\cal,Trace=Trace+"/誤り"
\ans,55
\cal,Trace=Trace+"/正解"
\else
\cal,Trace=Trace+"/なし"
\fi

// サブルーチン：引数とローカル変数
\sub,@@Twice,self,21,"デモ"
\cal,Trace=Trace+"/"+ResultInt[0]+ResultStr[0]

// 文字列命令
\cal,Title="ゼルヴァリン　デモ"
\len,Title
\cal,Trace=Trace+"/"+ResultInt[0]
\cpy,Title,1,6
\cal,Trace=Trace+"/"+ResultStr[0]
\rep,"Hello World","world","Demo"
\cal,Trace=Trace+"/"+ResultStr[0]
\upc,"abc"
\cal,Trace=Trace+"/"+ResultStr[0]
\fmt,"%.3d",7,"-%s","ok"
\cal,Trace=Trace+"/"+ResultStr[0]
\div,",","赤,緑,青",0
\cal,Words=ResultStr[2]+ResultStr[0]
\cal,Trace=Trace+"/"+ResultInt[0]+Words

// 検索パス：pathオブジェクトに背景フォルダを足して、名前だけで絵を探す
\scp,path
\a,"System\bg"
\fexs,"title.png"
\cal,Trace=Trace+"/"+ResultStr[0]
\i

// 音楽と効果音：ループ点つきの BGM（8 秒目から 2 秒目へ戻る）と、クリックで鳴る効果音
\scp,snd[0]
\l,"Sound\bgm.ogg"
\p,1
\scp,dsnd[0]
\l,"Sound\click.wav"
// 左クリック（押して離す）をクリックとして受け取る
\scp,skey
\a,65537,"click","",0
\scp
\cal,DemoDone=1
\jmp,@@scene

@@idle
\clk
\scp,dsnd[0]
\p,0
\scp
\jmp,@@idle

@@Twice
\var,int,twice
\cal,twice=ParamInt[0]*2
\cal,ResultInt[0]=twice
\cal,ResultStr[0]=ParamStr[1]
\ret

// リセット：最初からやり直す
@@reset
\jmp,@@top

// 場面：背景を出し、キャラクターをフェードインさせて動かし、ルール画像で次の背景へ
@@scene
\scp,Chara
\l,"System\chara\girl.png"
\p,120,180,10,0
\a,0,0
\e,1
\a,255,600
\mm,3
\p,480,180,10,900
\wait,1000
\scp,Fx
\c
\scp,Bg
\l,"System\bg\room.png"
\e,1
\scp,Fx
\fdi,1,800,"System\rule\wipe.png"
\wait,900
\jmp,@@talk

// 文章ウィンドウ：日本語の文章を一文字ずつ表示する。\msg は打ち終わるまで待ち
// （クリックで残りを一度に表示）、\clk はクリックを待つ。\cc でページを消して次へ。
@@talk
\gvar,msg,Msg
\scp,Msg
\ts,40,420,760,590
\e,1
// ルビの入る余白を上に空けてから書き始める
\tp,0,14
\t,ようこそ、ゼルヴァリンの世界へ。
\orb,"物語","ものがたり"
\t,はここから始まります。文字はひとつずつ現れ、行の終わりでは句読点が行頭に来ないように折り返します。
\msg
\clk
\cc
\t,クリックで次のページへ進みました。
\msg
\clk
\jmp,@@idle
